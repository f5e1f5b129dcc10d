// ostrel crl fetch (one CRL over HTTP or HTTPS, with verify --fetch's bounds, written to a
// file) and ostrel cache list|clear (the cache of verify --fetch).

#include <CLI/CLI.hpp>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "fetch/http_fetcher.h"
#include "fileio/atomic_output.h"
#include "openssl/openssl_crl.h"
#include "openssl/shown_text.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/fetch_cache.h"
#include "ostrel/fetch_sources.h"
#include "ostrel/i18n.h"
#include "ostrel/problem_text.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;

struct CrlFetchOptions {
  std::string url;
  std::string output;
  FetchOptions fetching;
};

int CrlFetch(const CrlFetchOptions& options) {
  const fetch::FetchPolicy policy = PolicyOf(options.fetching);
  const std::string& url = options.url;
  if (!pki::IsFetchedScheme(url)) {
    UsageError(Format(_("%s: only http and https URLs are fetched"), {EscapeControls(url)}));
  }
  fetch::FetchResult result;
  try {
    result = fetch::Fetch(fetch::FetchRequest{url, std::nullopt, std::nullopt}, policy);
  } catch (const std::runtime_error& e) {
    InputError(Format(_("%s: %s"), {EscapeControls(url), e.what()}));
  }
  if (result.outcome != fetch::FetchOutcome::kOk) {
    InputError(FromUtf8(EscapeControls(
        ProblemText(FailureProblem(pki::ProblemCode::kCrlFetchFailed, url, result, policy)))));
  }
  // Only a CRL is written: what the URL gave is read as one first (its entries too).
  std::vector<unsigned char> body = std::move(result.body);
  try {
    const OpenSslCrl crl(body);
    crl.GetEntryCount();
  } catch (const OstrelException&) {
    InputError(FromUtf8(EscapeControls(ProblemText(
        pki::FetchProblem(pki::ProblemCode::kCrlFetchFailed, url, pki::FetchFailure::kNotCrl, 0,
                          result.headers.content_type.value_or(""))))));
  }
  fileio::AtomicOutput out(options.output);
  out.Write(body.data(), body.size());
  out.Commit();
  std::cerr << "ostrel: "
            << Format(_("note: %s: the CRL's signature was not checked (crl index --ca checks it)"),
                      {DisplayName(options.output)})
            << '\n';
  return kExitOk;
}

struct CacheCommandOptions {
  CacheOptions cache;
};

int CacheList(const CacheCommandOptions& options) {
  std::unique_ptr<FetchCache> cache = CacheOf(options.cache, false);
  constexpr std::int64_t kNoLimit = std::int64_t{1} << 62;
  for (const CacheListing& entry : cache->List()) {
    std::string line = entry.kind + " " + entry.url + ": ";
    line += entry.readable ? entry.subject : std::string(_("damaged (fetched again when used)"));
    line += Format(_(", %s bytes, fetched %s, last used %s"),
                   {std::to_string(entry.bytes), TimeText(entry.fetched), TimeText(entry.used)});
    if (entry.fresh_until < kNoLimit) {
      line += Format(_(", fresh until %s"), {TimeText(entry.fresh_until)});
    }
    std::cout << FromUtf8(EscapeControls(line)) << '\n';
  }
  return kExitOk;
}

int CacheClear(const CacheCommandOptions& options) {
  std::unique_ptr<FetchCache> cache = CacheOf(options.cache, false);
  const std::size_t removed = cache->Clear();
  std::cout << Format(_("%s entries removed from %s"),
                      {std::to_string(removed), DisplayName(cache->Directory())})
            << '\n';
  return kExitOk;
}

}  // namespace

void AddCrlFetchCommand(CLI::App& crl, std::vector<Command>& commands) {
  auto options = std::make_shared<CrlFetchOptions>();
  CLI::App* fetch = crl.add_subcommand("fetch", _("Fetch a CRL over HTTP or HTTPS into a file"));
  fetch->footer(
      _("The CRL at URL is fetched with the bounds and address rules of verify --fetch (at\n"
        "most 3 redirects, the timeouts, --max-crl-size counted as the body arrives; no\n"
        "loopback, link-local or unspecified address unless --fetch-allow) and written to\n"
        "FILE (through a temporary file renamed over it) only when it is a CRL. Its\n"
        "signature is not checked: crl index --ca checks it before indexing it.\n"
        "A fetch that fails is an error naming the URL and what went wrong, exit 2."));
  fetch->add_option("-o,--output", options->output, _("The file to write"))
      ->required()
      ->type_name("FILE");
  AddFetchOptions(*fetch, options->fetching);
  fetch->add_option("URL", options->url, _("The CRL's http or https URL"))
      ->required()
      ->type_name("");
  commands.push_back({fetch, [options] { return CrlFetch(*options); }});
}

void AddCacheCommands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* cache = app.add_subcommand("cache", _("The cache of verify --fetch"));
  cache->require_subcommand(1);
  const char* footer =
      N_("The cache is a directory trusted as ~/.ssh is: one that another user owns, or\n"
         "that its group or others may write to, is refused.");
  {
    auto options = std::make_shared<CacheCommandOptions>();
    CLI::App* list = cache->add_subcommand("list", _("List what the cache holds"));
    list->footer(std::string(_("One line per entry: crl or issuer, the URL, the CRL's issuer or "
                               "the\ncertificates' subjects, its size, when it was fetched and "
                               "last used, and until\nwhen it is used without asking the server "
                               "again, when the server said.")) +
                 "\n\n" + _(footer));
    AddCacheOptions(*list, options->cache, false);
    commands.push_back({list, [options] { return CacheList(*options); }});
  }
  {
    auto options = std::make_shared<CacheCommandOptions>();
    CLI::App* clear = cache->add_subcommand("clear", _("Remove everything the cache holds"));
    clear->footer(_(footer));
    AddCacheOptions(*clear, options->cache, false);
    commands.push_back({clear, [options] { return CacheClear(*options); }});
  }
}

}  // namespace ostrel
