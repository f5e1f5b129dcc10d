// Where the parts of a CRL lie in its DER: the signed bytes, the revokedCertificates item
// and its entries, found by walking the list's outer items in their canonical form, and
// the list without its entries for OpenSSL to parse. A list in another form is left to
// OpenSSL whole.

#ifndef OSTREL_TOOLS_OPENSSL_DER_LAYOUT_H_
#define OSTREL_TOOLS_OPENSSL_DER_LAYOUT_H_

#include <cstddef>
#include <vector>

namespace ostrel {
namespace crl_reader {

// Offsets into a CRL's DER, found by walking its canonical form.
struct Layout {
  std::size_t tbs = 0;  // the TBSCertList item (signed bytes)
  std::size_t tbs_size = 0;
  std::size_t tbs_content = 0;  // its first field
  bool has_list = false;        // a revokedCertificates item
  std::size_t list = 0;         // the list item
  std::size_t list_size = 0;
  std::size_t entries = 0;  // the list's content: the entries
  std::size_t entries_size = 0;
};

// The layout of a CRL whose outer items (CertificateList, TBSCertList and each field of
// the latter) are canonical DER in the order of RFC 5280 and span der exactly; false
// otherwise (then only OpenSSL can say whether der is a CRL). der holds size bytes.
bool FindLayout(const unsigned char* der, std::size_t size, Layout& layout);

// The layout of a CRL of size bytes of which only the first head_size are at hand
// (head): as FindLayout, for a CRL with a revokedCertificates item whose header lies in
// head after every field before it. The fields after the list are then checked by
// TailIsCanonical. False when the CRL is not in that form.
bool FindHeadLayout(const unsigned char* head, std::size_t head_size, std::size_t size,
                    Layout& layout);

// True when tail, the bytes of the CRL after its list, holds in the TBSCertList nothing or
// one [0] item ending exactly where the TBSCertList does (the rest is OpenSSL's to read).
bool TailIsCanonical(const unsigned char* tail, std::size_t size, const Layout& layout);

// der without its revokedCertificates item, with the enclosing lengths made to fit: what
// OpenSSL parses for the header and extensions.
std::vector<unsigned char> WithoutList(const unsigned char* der, std::size_t size,
                                       const Layout& layout);
// The same from the bytes before the list (head, at least layout.list of them) and after
// it (tail, the size - layout.list - layout.list_size last ones).
std::vector<unsigned char> WithoutList(const unsigned char* head, const unsigned char* tail,
                                       std::size_t size, const Layout& layout);

}  // namespace crl_reader
}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_DER_LAYOUT_H_
