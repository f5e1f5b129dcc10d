// The certificate and CRL commands of ostrel: the cert and crl families (cert show and
// crl show have files of their own), crl check, and the command line of verify.

#include <openssl/crypto.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <climits>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "openssl/shown_text.h"
#include "ostrel/bulk_answers.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/crl_commands.h"
#include "ostrel/crl_currency.h"
#include "ostrel/crl_streams.h"
#include "ostrel/error_text.h"
#include "ostrel/i18n.h"
#include "ostrel/input_watch.h"
#include "ostrel/json_output.h"
#include "ostrel/list_lookup.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_option.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::BufferedX509CRLEntries;
using OstrelSDK::Common::MapX509CRLEntries;
using OstrelSDK::Common::SimpleX509CRLEntries;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

struct CrlCheckOptions {
  std::string crl_file;                      // --crl
  std::vector<std::string> ca_files;         // --ca
  std::vector<std::string> untrusted_files;  // --untrusted
  std::vector<std::string> index_files;      // --crl-index
  std::string store = "compact";             // --store
  bool store_given = false;                  // --store on the command line
  int cache = 0;                             // --cache
  bool progress = false;                     // --progress
  bool no_progress = false;                  // --no-progress
  bool json = false;                         // --json
  bool verbose = false;                      // -v
  std::string max_crl_size = "2G";           // --max-crl-size
  std::string max_cert_size = "1M";          // --max-cert-size
  std::string max_bundle_size = "64M";       // --max-bundle-size
  std::string at;                            // --at; "": now
  bool allow_stale = false;                  // --allow-stale
  std::vector<std::string> serials;
};

// verify's options, with its two progress flags before they become one setting.
struct VerifyLine {
  VerifyOptions options;
  bool progress = false;
  bool no_progress = false;
};

// The store a command asked for, with its optional cache in front.
class StoreChoice {
 public:
  StoreChoice(const std::string& kind, int cache) : cache_(cache) {
    if (kind == "simple") {
      factory_ = [] { return std::make_unique<SimpleX509CRLEntries>(); };
    } else if (kind == "sorted") {
      factory_ = [] { return std::make_unique<SortedX509CRLEntries>(); };
    } else if (kind == "map") {
      factory_ = [] { return std::make_unique<MapX509CRLEntries>(); };
    } else if (kind != "compact") {
      UsageError(Format(_("--store must be compact, simple, sorted or map, not '%s'"), {kind}));
    }
    if (cache < 0) UsageError(_("--cache needs a size of 0 or more"));
  }

  // What makes the stores a CRL's entries go into; empty for the compact store.
  const StoreFactory& Factory() const { return factory_; }
  bool IsCompact() const { return !factory_; }

  // Answers from the sections a CRL's entries were loaded into (LoadSections), as one
  // list, in place of any held before.
  void Hold(std::vector<CrlSection> sections) {
    buffered_.reset();
    list_.reset();
    sections_ = std::move(sections);
    if (IsCompact()) {
      std::vector<crlindex::CompactEntriesBase*> compact;
      for (const CrlSection& section : sections_) compact.push_back(section.compact);
      list_ = std::make_unique<ListLookup>(std::move(compact));
    } else {
      std::vector<X509CRLEntries*> stores;
      for (const CrlSection& section : sections_) stores.push_back(section.store.get());
      list_ = std::make_unique<ListLookup>(std::move(stores));
    }
    if (cache_ > 0) buffered_ = std::make_unique<BufferedX509CRLEntries>(list_.get(), cache_);
  }
  const std::vector<CrlSection>& Sections() const { return sections_; }
  // The CRL's sections as one list (after Hold).
  ListLookup& List() { return *list_; }
  // Where a serial is looked up: the list, or the cache in front of it.
  X509CRLEntries& Lookup() {
    if (buffered_) return *buffered_;
    return *list_;
  }

  // Leaves the stores to the end of the process (KeepUntilExit).
  void KeepUntilExit() {
    ostrel::KeepUntilExit(std::shared_ptr<const void>(std::move(buffered_)));
    ostrel::KeepUntilExit(std::shared_ptr<const void>(std::move(list_)));
    for (CrlSection& section : sections_) {
      ostrel::KeepUntilExit(std::shared_ptr<const void>(std::move(section.store)));
    }
  }

 private:
  StoreFactory factory_;
  int cache_ = 0;
  std::vector<CrlSection> sections_;
  std::unique_ptr<ListLookup> list_;
  std::unique_ptr<BufferedX509CRLEntries> buffered_;
};

// --progress 1, --no-progress 0 (it wins over --progress), neither -1; with --json 0,
// since the bar would go to standard output with the JSON.
int ProgressSetting(bool progress, bool no_progress, bool json) {
  if (json && progress && !no_progress) {
    UsageError(_("--progress cannot be used with --json (both would go to standard output)"));
  }
  if (no_progress || json) return 0;
  return progress ? 1 : -1;
}

// The query as typed, without the blanks and line-break characters around it.
std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

int CrlCheck(const CrlCheckOptions& options) {
  const int progress = ProgressSetting(options.progress, options.no_progress, options.json);
  const std::size_t max_size = ParseByteSize("--max-crl-size", options.max_crl_size);
  ApplyCertificateLimits(options.max_cert_size, options.max_bundle_size);
  // Without --at the time judged at is now, taken again at each look at the lists while
  // serials are read from standard input.
  CurrencyRule rule = CurrencyRuleOf(options.at, options.allow_stale);
  if (options.json) UseUtc();
  if (options.crl_file.empty() && options.index_files.empty()) {
    UsageError(_("--crl is required (or --crl-index)"));
  }
  if (options.crl_file.empty() && !options.ca_files.empty()) {
    UsageError(_("--ca verifies the CRL of --crl; an index was verified when it was made"));
  }
  // The serials would come from standard input too, after the CRL took all of it.
  if (options.serials.empty() && options.crl_file == "-") {
    UsageError(
        _("the CRL is read from standard input, so the serials must be on the command line"));
  }
  // Without --ca nothing is verified, so libcrypto only decodes: its configuration file
  // (providers, security levels) has nothing to say, and reading it is a good part of a
  // small check's time.
  if (options.ca_files.empty()) {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  }
  StoreChoice store(options.store, options.cache);
  const std::string& path = options.crl_file;
  // Each file stamped before it is read, to tell when another takes its place.
  InputWatch watch;
  if (!path.empty()) watch.Add(path);
  for (const std::string& index : options.index_files) watch.Add(index);
  // Whether each list is current at --at; one that is not stopped the command unless
  // --allow-stale.
  std::vector<bool> index_current;
  std::vector<std::unique_ptr<crlindex::CrlIndexFile>> indexes =
      OpenIndexes(options.index_files, rule, index_current);
  // Each list's sections answered from as one (ListLookup); with --json, the issuer of each
  // section as the answers name it.
  std::vector<std::unique_ptr<ListLookup>> index_lists(indexes.size());
  std::vector<std::vector<Json>> index_issuers(indexes.size());
  std::vector<Json> crl_issuers;
  const std::vector<CrlSection> no_sections;
  const auto list_index = [&](std::size_t at) {
    crlindex::CrlIndexFile& index = *indexes[at];
    index_lists[at] = std::make_unique<ListLookup>(index);
    index_issuers[at].clear();
    if (!options.json) return;
    const unsigned char* der = index.Info().issuer.data();
    std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(
        d2i_X509_NAME(nullptr, &der, static_cast<long>(index.Info().issuer.size())),
        X509_NAME_free);
    for (std::size_t i = 0; i < index.SectionCount(); ++i) {
      const std::vector<unsigned char>& names = index.SectionIssuer(i);
      index_issuers[at].push_back(
          SectionIssuerJson(std::string(names.begin(), names.end()), name.get()));
    }
  };
  for (std::size_t i = 0; i < indexes.size(); ++i) list_index(i);
  OpenSslCrl crl;
  bool checked = false;
  bool crl_current = true;
  const auto read_crl = [&](const SerialSet* only, int bar) {
    crl = LoadCrl(path, max_size);
    std::vector<CrlSection> sections;
    checked = ReadCheckedCrl(path, crl, store.Factory(), only, options.ca_files,
                             options.untrusted_files, bar, rule, crl_current, sections);
    store.Hold(std::move(sections));
    crl_issuers.clear();
    for (const CrlSection& section : options.json ? store.Sections() : no_sections) {
      crl_issuers.push_back(SectionIssuerJson(section.issuer, X509_CRL_get_issuer(crl.Native())));
    }
    std::cout.flush();  // the bar, before the answers' own buffer
  };
  if (!path.empty()) {
    // Serials on the command line only: the one pass over the entries keeps just theirs,
    // so a large list costs no store (a --store given builds the store asked for).
    SerialSet wanted;
    const bool only_wanted = !options.serials.empty() && !options.store_given &&
                             store.IsCompact() && SerialsOfQueries(options.serials, wanted);
    read_crl(only_wanted ? &wanted : nullptr, progress);
  }
  // The indexes are read as the answers are made: none goes out unless they were as
  // checked when opened, and no mapped input was cut short.
  const auto stop_if_changed = [&indexes] {
    std::vector<const crlindex::CrlIndexFile*> open;
    open.reserve(indexes.size());
    for (const auto& index : indexes) open.push_back(index.get());
    StopIfInputChanged(open);
  };

  int status = kExitOk;
  bool bad_query = false;
  // Large enough that answers streamed to a pipe go in few writes (WidenPipe).
  OutputBuffer out(STDOUT_FILENO, std::size_t{512} << 10);
  out.CheckBeforeWrite(stop_if_changed);
  // The answer to one query, as JSON (null for a query that is not a serial number) and,
  // without --json, as a line into out.
  auto answer = [&](const std::string& query) -> Json {
    std::string serial;
    try {
      serial = NormaliseUserSerial(query);
    } catch (const std::invalid_argument& e) {
      out.Flush();
      std::cerr << "ostrel: "
                << Format(_("'%s': not a serial number: %s"),
                          {EscapeControls(query), EscapeControls(e.what())})
                << '\n';
      bad_query = true;
      return nullptr;
    }
    // The first list that lists the serial answers: the CRL, then each index in order; in
    // a list, the entry that says most of it, whichever issuer's (ListLookup).
    X509CRLEntry entry = path.empty() ? X509CRLEntry() : store.Lookup().Find(serial);
    ListLookup* list = entry.Empty() ? nullptr : &store.List();
    const std::vector<Json>* issuers = &crl_issuers;
    bool current = crl_current;
    for (std::size_t i = 0; entry.Empty() && i < index_lists.size(); ++i) {
      try {
        entry = index_lists[i]->Find(serial);
      } catch (const OstrelSDK::Common::OstrelException& e) {
        InputError(LabelledErrorText(DisplayName(indexes[i]->Name()), e));
      }
      if (entry.Empty()) continue;
      list = index_lists[i].get();
      issuers = &index_issuers[i];
      current = index_current[i];
    }
    if (entry.IsRevoked()) status = kExitNegative;
    // A hold that a list not current gives may have been released since: listed, not
    // revoked (a revocation for another reason is for good, as verify takes it).
    const bool stale_hold = !entry.Empty() &&
                            entry.reasonCode == X509CRLEntry::REASONCODE_CERTIFICATION_HOLD &&
                            !current;
    if (!options.json) {
      out.Append(serial);
      out.Append(": ");
      long long seconds = 0;
      const bool exact = list != nullptr && list->ExactSeconds(serial, seconds);
      if (entry.Empty()) {
        out.Append(_("not listed"));
      } else if (stale_hold) {
        out.Append(StaleHoldText(exact ? TimeText(seconds) : DateText(entry.revocationDate)));
      } else if (exact) {
        out.Append(EntryText(entry, seconds));
      } else {
        out.Append(EntryText(entry));
      }
      out.Append('\n');
      return nullptr;
    }
    Json value;
    value["query"] = Trimmed(query);
    value["serial"] = serial;
    if (entry.Empty()) {
      value["status"] = "not_listed";
      return value;
    }
    value["status"] = stale_hold ? "listed" : entry.IsRevoked() ? "revoked" : "removed_from_crl";
    value.update(EntryJson(entry));
    if (stale_hold) value["stale"] = true;
    // Every certificate issuer whose entries list the serial, in the list's order (one
    // section alone lists all there is).
    Json named = Json::array();
    if (issuers->size() == 1) {
      named.push_back(issuers->front());
    } else {
      for (const std::size_t at : list->Listing(serial)) named.push_back((*issuers)[at]);
    }
    value["issuers"] = std::move(named);
    return value;
  };
  if (!options.serials.empty()) {
    Json document;
    if (options.json) {
      // The list answered from: the CRL, or without one the first index; then every index.
      Json lists = Json::array();
      for (std::size_t i = 0; i < indexes.size(); ++i) {
        lists.push_back(IndexJson(options.index_files[i], indexes[i]->Info(), rule.at));
      }
      document["crl"] = !path.empty() ? CrlJson(path, crl, checked, rule.at) : lists.front();
      if (!indexes.empty()) document["indexes"] = std::move(lists);
    }
    Json answers = Json::array();
    for (const std::string& query : options.serials) {
      Json value = answer(query);
      if (!value.is_null()) answers.push_back(std::move(value));
    }
    if (options.json) {
      document["answers"] = std::move(answers);
      stop_if_changed();
      WriteJson(document);
    }
  } else {
    // Serials one per line; every answer so far is written before the reader waits.
    LineReader in(STDIN_FILENO, &out, std::size_t{4} << 20);
    out.WidenPipe();
    std::string_view line;
    std::string query;
    // Text answers from the compact store or indexes, without a cache: each serial read
    // into bytes, looked up as bytes, and its answer written straight into the buffer (a
    // large batch's parts on several threads, written in order).
    std::unique_ptr<BulkAnswers> raw;
    const bool raw_answers =
        !options.json && options.cache == 0 && (path.empty() || store.IsCompact());
    const auto answer_raw = [&] {
      std::vector<const ListLookup*> lists;
      std::vector<bool> current;
      if (!path.empty()) {
        lists.push_back(&store.List());
        current.push_back(crl_current);
      }
      for (std::size_t i = 0; i < index_lists.size(); ++i) {
        lists.push_back(index_lists[i].get());
        current.push_back(index_current[i]);
      }
      raw = std::make_unique<BulkAnswers>(std::move(lists), std::move(current));
    };
    if (raw_answers) answer_raw();
    // Lines already read, and what standard input has ready, are taken in batches whose
    // lookups overlap; the batch is answered before the reader may wait for more.
    std::vector<std::string_view> batch;
    constexpr std::size_t kBatch = std::size_t{1} << 17;
    while (in.Next(line)) {
      // Between batches, a file answered from that another has taken the place of is read
      // again and checked as at the start (a refusal ends the command); without --at, a
      // list that was current and is no longer (its next update passed meanwhile) and was
      // not replaced stops the command as it would have at the start, or with
      // --allow-stale is warned of once. The answers made so far go out first, as made
      // from the lists as they were.
      if (watch.Due(in.Reads())) {
        out.Flush();
        if (options.at.empty()) rule.at = std::time(nullptr);
        const std::vector<std::size_t> replaced = watch.Replaced();
        bool crl_read = false;
        std::vector<bool> index_read(indexes.size());
        for (const std::size_t which : replaced) {
          const bool is_crl = !path.empty() && which == 0;
          const std::size_t at = which - (path.empty() ? 0 : 1);
          if (is_crl) {
            store = StoreChoice(options.store, options.cache);
            read_crl(nullptr, 0);  // no bar among the answers
            crl_read = true;
          } else {
            std::vector<bool> current;
            indexes[at] = std::move(OpenIndexes({options.index_files[at]}, rule, current).front());
            index_current[at] = current.front();
            list_index(at);
            index_read[at] = true;
          }
          if (options.verbose) {
            std::cerr << "ostrel: "
                      << Format(_("%s was replaced: answering from the new file"),
                                {DisplayName(is_crl ? path : options.index_files[at])})
                      << '\n';
          }
        }
        bool changed = !replaced.empty();
        if (options.at.empty()) {
          if (!path.empty() && crl_current && !crl_read) {
            crl_current = JudgeCrlCurrency(path, crl, rule);
            changed = changed || !crl_current;
          }
          for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (!index_current[i] || index_read[i]) continue;
            index_current[i] = JudgeIndexCurrency(options.index_files[i], indexes[i]->Info(), rule);
            changed = changed || !index_current[i];
          }
        }
        if (changed && raw) answer_raw();
      }
      batch.assign(1, line);
      while (batch.size() < kBatch &&
             (in.TakeBuffered(batch, kBatch - batch.size()) != 0 || in.ReadReady())) {
      }
      // Lines of blanks alone are no query.
      batch.erase(std::remove_if(batch.begin(), batch.end(),
                                 [](std::string_view query) {
                                   return query.find_first_not_of(" \t\r") ==
                                          std::string_view::npos;
                                 }),
                  batch.end());
      // A query that is not a serial number, or with no raw path: answered as below.
      const auto other = [&](std::size_t i) {
        query.assign(batch[i].data(), batch[i].size());
        const Json value = answer(query);
        if (!value.is_null()) out.Append(JsonLineText(value));
      };
      if (raw) {
        bool revoked = false;
        raw->Answer(batch, out, revoked, other);
        if (revoked) status = kExitNegative;
      } else {
        for (std::size_t i = 0; i < batch.size(); ++i) other(i);
      }
    }
  }
  out.Flush();
  // What the process is about to lose needs no teardown.
  store.KeepUntilExit();
  KeepUntilExit(std::make_shared<const OpenSslCrl>(crl));
  for (auto& index : indexes) KeepUntilExit(std::shared_ptr<const void>(std::move(index)));
  return bad_query ? kExitError : status;
}

int Verify(VerifyLine& line, const CLI::App& app) {
  VerifyOptions& options = line.options;
  // --max-crl-size bounds the CRL files given as well: it is not one of fetch's alone.
  std::vector<std::string> fetch_given = FetchOptionsGiven(app);
  fetch_given.erase(std::remove(fetch_given.begin(), fetch_given.end(), "--max-crl-size"),
                    fetch_given.end());
  if (!options.fetch && options.ocsp_nonce) fetch_given.insert(fetch_given.begin(), "--ocsp-nonce");
  if (!options.fetch && !fetch_given.empty()) {
    UsageError(Format(_("%s: only with --fetch"), {fetch_given.front()}));
  }
  // A fetched answer is held in memory as it arrives: bounded by 128 MiB unless asked.
  if (app.count("--max-crl-size") > 0) options.fetching.max_crl_size = options.max_crl_size;
  options.progress = ProgressSetting(line.progress, line.no_progress, options.json);
  if (options.json) UseUtc();
  return RunVerifyCommand(options);
}

// Help texts shared by several commands.
constexpr const char* kJsonHelp = N_("Print JSON on standard output (see the README)");
constexpr const char* kCrlCaHelp = N_("Trust anchors to verify the CRL with (repeatable)");
constexpr const char* kCrlUntrustedHelp =
    N_("Intermediate certificates from which the CRL issuer's path is built (repeatable)");
constexpr const char* kProgressHelp = N_("Show a bar while a CRL loads");
constexpr const char* kNoProgressHelp = N_("Never show the bar");
constexpr const char* kProgressDefault =
    N_("The bar goes to standard output: by default it shows when standard output is a\n"
       "terminal and a CRL is large; never with --json.");

}  // namespace

void AddCertCommands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* cert = app.add_subcommand("cert", _("Certificates"));
  cert->require_subcommand(1);
  AddCertShowCommand(*cert, commands);
}

void AddCrlCommands(CLI::App& app, std::vector<Command>& commands) {
  CLI::App* crl = app.add_subcommand("crl", _("Certificate revocation lists"));
  crl->require_subcommand(1);
  AddCrlShowCommand(*crl, commands);
  {
    auto options = std::make_shared<CrlCheckOptions>();
    CLI::App* check = crl->add_subcommand("check", _("Look serial numbers up in a CRL"));
    check->footer(
        std::string(
            _("Each answer: revoked (date and reason), removed from CRL, or not listed.\n"
              "Exit 1 when one is revoked. A CRL (or index) that is out of date or not yet\n"
              "valid at --at (now by default) stops the command before any answer, exit 1;\n"
              "with --allow-stale it answers with a warning, and a certificateHold it lists\n"
              "is answered as listed, not revoked (exit 1 too). With --json and serials\n"
              "from standard input, one JSON object per line, written as each is answered.\n\n"
              "Serial numbers are hexadecimal in either case; colons, spaces, a leading\n"
              "0x and leading zero bytes are ignored (\"00:80\", \"0x80\" and \"80\" are the\n"
              "same serial); a negative serial starts with - (after --, or as it is).")) +
        "\n\n" + _(kCrlTrustFooter) + "\n\n" + _(kProgressDefault));
    check->add_option("--crl", options->crl_file, _("The CRL, DER or PEM"))->type_name("FILE");
    check
        ->add_option("--crl-index", options->index_files,
                     _("Index files made by crl index, answered from at once (repeatable)"))
        ->type_name("FILE")
        ->allow_extra_args(false);
    check->add_option("--ca", options->ca_files, _(kCrlCaHelp))
        ->type_name("FILE")
        ->allow_extra_args(false);
    check->add_option("--untrusted", options->untrusted_files, _(kCrlUntrustedHelp))
        ->type_name("FILE")
        ->allow_extra_args(false);
    check->add_option("--store", options->store, _("Lookup store: compact, simple, sorted or map"))
        ->check(CLI::IsMember({"compact", "simple", "sorted", "map"}).description(""))
        ->type_name("NAME")
        ->capture_default_str();
    check->add_option("--cache", options->cache, _("Cache the last N answers (0: no cache)"))
        ->check(CLI::Range(0, INT_MAX).description(""))
        ->type_name("N")
        ->capture_default_str();
    check->add_flag("--progress", options->progress, _(kProgressHelp));
    check->add_flag("--no-progress", options->no_progress, _(kNoProgressHelp));
    check->add_flag("--json", options->json, _(kJsonHelp));
    check->add_flag(
        "-v,--verbose", options->verbose,
        _("Say on standard error when a CRL or index replaced meanwhile is read again"));
    check
        ->add_option("--max-crl-size", options->max_crl_size,
                     _("Refuse a CRL file larger than SIZE bytes (K, M, G: KiB, MiB, GiB)"))
        ->type_name("SIZE")
        ->capture_default_str();
    AddCertificateLimitOptions(*check, options->max_cert_size, options->max_bundle_size);
    check->add_option("--at", options->at, _(kAtHelp))->type_name("TIME");
    check->add_flag("--allow-stale", options->allow_stale, _(kAllowStaleHelp));
    check
        ->add_option("SERIAL", options->serials,
                     _("Serials (none: one per line on standard input)"))
        ->type_name("");
    commands.push_back({check, [options, check] {
                          options->store_given = check->count("--store") > 0;
                          return CrlCheck(*options);
                        }});
  }
  AddCrlIndexCommand(*crl, commands);
  AddCrlFetchCommand(*crl, commands);
}

void AddVerifyCommand(CLI::App& app, std::vector<Command>& commands) {
  auto line = std::make_shared<VerifyLine>();
  VerifyOptions& options = line->options;
  CLI::App* verify =
      app.add_subcommand("verify", _("Validate certificates: certification path and revocation"));
  verify->footer(
      std::string(_("Each CERT's certification path is validated to a trust anchor (--ca, or\n"
                    "without it the system's default trust store), then the revocation status\n"
                    "of each certificate of the path is taken from the CRLs given. One line per\n"
                    "certificate: OK, REVOKED, INVALID or UNKNOWN and the reason. Exit 1 unless\n"
                    "all are OK.\n\n"
                    "A CERT file of several certificates (a fullchain.pem, in any order) is a\n"
                    "chain: its leaf, the one that issues none of the others, is verified, and\n"
                    "the others may build its path (--each: every one alone). A CERT that cannot\n"
                    "be read, or has no one leaf, is reported and the others answered; exit 2.")) +
      "\n\n" +
      _("With --fetch, the CRLs that certificates name (distribution points, freshest CRL)\n"
        "and missing issuers (caIssuers) are fetched and kept in the cache, honouring the\n"
        "proxy variables http_proxy, https_proxy, ALL_PROXY and NO_PROXY. Without it\n"
        "nothing is fetched.") +
      "\n\n" + _(kProgressDefault));
  verify
      ->add_option("--ca", options.ca_files,
                   _("Trust anchors: DER or PEM bundle, or a directory (DIR) of them (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify
      ->add_option("--untrusted", options.untrusted_files,
                   _("Intermediate certificates (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify->add_option("--crl", options.crl_files, _("CRLs, DER or PEM (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify
      ->add_option("--crl-index", options.index_files,
                   _("Index files made by crl index, used when the signer they record "
                     "validates (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify->add_flag("--no-crl-check", options.no_crl_check, _("Check the path only"));
  verify->add_flag("--fetch", options.fetch,
                   _("Fetch the CRLs and missing issuers that certificates name (http and "
                     "https URLs only)"));
  AddFetchOptions(*verify, options.fetching, false);
  AddCacheOptions(*verify, options.cache, true);
  verify
      ->add_option("--ocsp-response", options.ocsp_files,
                   _("An OCSP response, DER or PEM, for a certificate of the path, as a server "
                     "staples it (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  verify
      ->add_option("--revocation", options.revocation,
                   _("Where revocation comes from: crl (OCSP only where no CRL can be had), "
                     "ocsp, both or any"))
      ->type_name("SOURCE")
      ->capture_default_str();
  verify->add_flag("--ocsp-nonce", options.ocsp_nonce,
                   _("Send a nonce in OCSP requests, and require it echoed when answered with "
                     "one (with --fetch)"));
  verify
      ->add_option("--ocsp-max-age", options.ocsp_max_age,
                   _("How long an OCSP answer without next update stays current (seconds, or "
                     "with s, m, h, d)"))
      ->type_name("TIME")
      ->capture_default_str();
  verify->add_option("--at", options.at, _(kAtHelp))->type_name("TIME");
  CLI::Option* host = verify
                          ->add_option("--host", options.host,
                                       _("The leaf must be valid for "
                                         "this DNS name"))
                          ->type_name("NAME");
  CLI::Option* ip =
      verify->add_option("--ip", options.ip, _("The leaf must be valid for this IP address"))
          ->type_name("ADDRESS");
  CLI::Option* email =
      verify->add_option("--email", options.email, _("The leaf must be valid for this address"))
          ->type_name("ADDRESS");
  host->excludes(ip)->excludes(email);
  ip->excludes(email);
  verify
      ->add_option("--purpose", options.purpose,
                   _("Extended key usage asked of the leaf: server, client, code, email, "
                     "timestamp, ocsp, any or an OID"))
      ->type_name("PURPOSE");
  verify
      ->add_option(
          "--key-usage", options.key_usage,
          _("Key usage bits the leaf must assert (digitalSignature, keyEncipherment, ...)"))
      ->type_name("NAME[,NAME]")
      ->allow_extra_args(false);
  verify
      ->add_option("--max-depth", options.max_depth,
                   _("At most N intermediate certificates between a leaf and its trust anchor"))
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  verify
      ->add_option("--profile", options.profile,
                   _("Validation profile: rfc5280 (default) or webpki"))
      ->type_name("PROFILE")
      ->check(CLI::IsMember({"rfc5280", "webpki"}));
  verify->add_flag("--each", options.each,
                   _("Verify every certificate of a CERT file on its own (not as a chain)"));
  verify->add_flag("-v,--verbose", options.verbose,
                   _("Also print each path and the CRL that answered"));
  verify->add_flag("--progress", line->progress, _(kProgressHelp));
  verify->add_flag("--no-progress", line->no_progress, _(kNoProgressHelp));
  verify->add_flag("--json", options.json, _(kJsonHelp));
  verify
      ->add_option("--max-crl-size", options.max_crl_size,
                   _("Refuse a CRL file larger than SIZE bytes (K, M, G: KiB, MiB, GiB); with "
                     "--fetch, a fetched answer too (then 128M unless given)"))
      ->type_name("SIZE")
      ->capture_default_str();
  AddCertificateLimitOptions(*verify, options.max_cert_size, options.max_bundle_size);
  verify
      ->add_option("CERT", options.cert_files,
                   _("Certificates, DER, PEM or PKCS#7 (certificates only); - for standard input"))
      ->required()
      ->type_name("");
  commands.push_back({verify, [line, verify] { return Verify(*line, *verify); }});
}

}  // namespace ostrel
