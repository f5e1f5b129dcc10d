// A generator of test certificates and CRLs over libcrypto, driven by scenario files
// in JSON (the format is described in README.md beside this file). A scenario names
// keys, certificates, CRLs and path-validation cases; the generator builds each object
// once, on first use, and writes DER and PEM files with an index of the cases.

#ifndef OSTREL_TESTS_TOOLS_PKIGEN_PKIGEN_H_
#define OSTREL_TESTS_TOOLS_PKIGEN_PKIGEN_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pkigen {

using Bytes = std::vector<unsigned char>;

// One path-validation case: object ids of its files and the expected result.
struct Case {
  std::string id;
  std::string title;
  std::string anchor;                  // the trust anchor certificate
  std::vector<std::string> untrusted;  // intermediate certificates
  std::vector<std::string> crls;
  std::string target;  // the end certificate
  bool valid = false;
  std::map<std::string, std::string> notes;  // free-form fields ("note", "opensslWrong")
};

class Generator {
 public:
  // key_dir: where generated keys (and DSA parameters) are kept between runs, so that
  // a second run reuses them; empty keeps keys in memory only.
  explicit Generator(std::string key_dir = "");
  ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // Adds the keys, certificates, CRLs and cases of a scenario. Ids are shared by all
  // scenarios added; a repeated id is an error. Throws std::runtime_error naming the
  // file and object on malformed input.
  void AddFile(const std::string& path);
  void AddText(const std::string& json_text, const std::string& origin = "<text>");

  // The DER of a certificate or CRL, built on first use. Throws std::runtime_error for an
  // unknown id or an object that cannot be built.
  Bytes Der(const std::string& id);
  std::string Pem(const std::string& id);
  bool IsCrl(const std::string& id) const;

  // The private key of that name (a key name, as certificates' "key" and "signKey" give
  // it) as unencrypted PEM, generated on first use: for tests that sign with it
  // themselves. Throws std::runtime_error when it cannot be written.
  std::string KeyPem(const std::string& name);

  // Generates, in parallel, every key the objects added so far need and the cache
  // lacks. Optional: Der() generates missing keys one at a time.
  void PrepareKeys(unsigned threads = 8);

  // Writes every object: certificates as certs/<id>.crt, CRLs as crls/<id>.crl (DER),
  // PEM copies as pem/<id>.pem, and index.json listing the cases with paths relative
  // to out_dir.
  void WriteAll(const std::string& out_dir);

  // The relative path WriteAll gives an object.
  std::string RelativePath(const std::string& id) const;

  const std::vector<Case>& Cases() const;
  std::vector<std::string> CertIds() const;
  std::vector<std::string> CrlIds() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pkigen

#endif  // OSTREL_TESTS_TOOLS_PKIGEN_PKIGEN_H_
