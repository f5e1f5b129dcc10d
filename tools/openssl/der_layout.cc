// The layout of a CRL's DER.

#include "openssl/der_layout.h"

#include <algorithm>

#include "openssl/der_reader.h"

namespace ostrel {
namespace crl_reader {
namespace {

using der::IsTime;

// Reads the TBSCertList's fields before nextUpdate from at (version when present,
// signature, issuer, thisUpdate); false when they are not canonical and in this order
// before end.
bool ReadLeadingFields(const unsigned char*& at, const unsigned char* end) {
  der::Tlv field;
  const auto next = [&] { return der::ReadTlv(at, end, field); };
  if (!next()) return false;
  if (field.tag == der::kInteger && !next()) return false;
  if (field.tag != der::kSequence || !next() || field.tag != der::kSequence) return false;
  return next() && IsTime(field.tag);
}

}  // namespace

bool FindLayout(const unsigned char* der, std::size_t size, Layout& layout) {
  const unsigned char* const base = der;
  const unsigned char* const end = base + size;
  const unsigned char* at = base;
  der::Tlv outer;
  der::Tlv tbs;
  if (!der::ReadTlv(at, end, outer) || outer.tag != der::kSequence || at != end) return false;
  at = outer.content;
  if (!der::ReadTlv(at, outer.End(), tbs) || tbs.tag != der::kSequence) return false;
  layout = Layout();
  layout.tbs = static_cast<std::size_t>(tbs.start - base);
  layout.tbs_size = tbs.Size();
  layout.tbs_content = static_cast<std::size_t>(tbs.content - base);

  // version (optional), signature, issuer, thisUpdate, then the optional nextUpdate,
  // revokedCertificates and [0] crlExtensions, in this order.
  const unsigned char* field_at = tbs.content;
  const unsigned char* const fields_end = tbs.End();
  der::Tlv field;
  auto next = [&] { return der::ReadTlv(field_at, fields_end, field); };
  if (!ReadLeadingFields(field_at, fields_end)) return false;
  if (field_at == fields_end) return true;
  if (!next()) return false;
  if (IsTime(field.tag)) {
    if (field_at == fields_end) return true;
    if (!next()) return false;
  }
  if (field.tag == der::kSequence) {
    layout.has_list = true;
    layout.list = static_cast<std::size_t>(field.start - base);
    layout.list_size = field.Size();
    layout.entries = static_cast<std::size_t>(field.content - base);
    layout.entries_size = field.length;
    if (field_at == fields_end) return true;
    if (!next()) return false;
  }
  return field.tag == der::kContext0 && field_at == fields_end;
}

std::vector<unsigned char> WithoutList(const unsigned char* der, std::size_t size,
                                       const Layout& layout) {
  if (!layout.has_list) return std::vector<unsigned char>(der, der + size);
  return WithoutList(der, der + layout.list + layout.list_size, size, layout);
}

std::vector<unsigned char> WithoutList(const unsigned char* head, const unsigned char* tail,
                                       std::size_t size, const Layout& layout) {
  const std::size_t list_end = layout.list + layout.list_size;
  const std::size_t tbs_end = layout.tbs + layout.tbs_size;
  const std::size_t fields = tbs_end - layout.tbs_content - layout.list_size;
  const std::size_t rest = size - tbs_end;  // signatureAlgorithm, signatureValue
  std::vector<unsigned char> tbs_header = {der::kSequence};
  der::AppendLength(tbs_header, fields);
  std::vector<unsigned char> out = {der::kSequence};
  der::AppendLength(out, tbs_header.size() + fields + rest);
  out.reserve(out.size() + tbs_header.size() + fields + rest);
  out.insert(out.end(), tbs_header.begin(), tbs_header.end());
  out.insert(out.end(), head + layout.tbs_content, head + layout.list);
  out.insert(out.end(), tail, tail + (size - list_end));
  return out;
}

bool FindHeadLayout(const unsigned char* head, std::size_t head_size, std::size_t size,
                    Layout& layout) {
  const unsigned char* const end = head + head_size;
  der::Tlv outer;
  der::Tlv tbs;
  if (!der::ReadTlvHeader(head, end, outer) || outer.tag != der::kSequence ||
      static_cast<std::size_t>(outer.content - head) + outer.length != size) {
    return false;
  }
  if (!der::ReadTlvHeader(outer.content, end, tbs) || tbs.tag != der::kSequence ||
      static_cast<std::size_t>(tbs.content - head) + tbs.length > size) {
    return false;
  }
  const std::size_t tbs_end = static_cast<std::size_t>(tbs.content - head) + tbs.length;
  // The fields before the list, whole, inside head and the TBSCertList.
  const unsigned char* const fields_end = head + std::min(head_size, tbs_end);
  const unsigned char* field_at = tbs.content;
  der::Tlv field;
  auto next = [&] { return der::ReadTlv(field_at, fields_end, field); };
  if (!ReadLeadingFields(field_at, fields_end)) return false;
  der::Tlv list;
  if (!der::ReadTlvHeader(field_at, fields_end, list)) return false;
  if (IsTime(list.tag)) {
    if (!next() || !der::ReadTlvHeader(field_at, fields_end, list)) return false;
  }
  if (list.tag != der::kSequence) return false;
  const std::size_t list_start = static_cast<std::size_t>(list.start - head);
  const std::size_t content = static_cast<std::size_t>(list.content - head);
  if (content + list.length > tbs_end) return false;
  layout = Layout();
  layout.tbs = static_cast<std::size_t>(tbs.start - head);
  layout.tbs_size = tbs_end - layout.tbs;
  layout.tbs_content = static_cast<std::size_t>(tbs.content - head);
  layout.has_list = true;
  layout.list = list_start;
  layout.list_size = content + list.length - list_start;
  layout.entries = content;
  layout.entries_size = list.length;
  return true;
}

bool TailIsCanonical(const unsigned char* tail, std::size_t size, const Layout& layout) {
  const std::size_t list_end = layout.list + layout.list_size;
  const std::size_t in_tbs = layout.tbs + layout.tbs_size - list_end;
  if (list_end > size || in_tbs > size - list_end) return false;
  if (in_tbs == 0) return true;
  const unsigned char* at = tail;
  der::Tlv extensions;
  return der::ReadTlv(at, tail + in_tbs, extensions) && extensions.tag == der::kContext0 &&
         at == tail + in_tbs;
}

}  // namespace crl_reader
}  // namespace ostrel
