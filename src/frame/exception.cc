// ExceptionItem, OstrelException and the predefined items.

#include "OstrelSDK/Common/Exception.h"

#include <utility>

#include "frame/messages.h"

namespace OstrelSDK {
namespace Common {

ExceptionItem::ExceptionItem(int code, const std::string& message) : code(code), message(message) {}
ExceptionItem::ExceptionItem(const ExceptionItem& other) = default;
ExceptionItem::ExceptionItem(ExceptionItem&& other) noexcept = default;
ExceptionItem& ExceptionItem::operator=(const ExceptionItem& other) = default;
ExceptionItem& ExceptionItem::operator=(ExceptionItem&& other) noexcept = default;
ExceptionItem::~ExceptionItem() = default;

bool ExceptionItem::operator==(const ExceptionItem& other) const { return code == other.code; }

bool ExceptionItem::operator!=(const ExceptionItem& other) const { return code != other.code; }

ExceptionItem& ExceptionItem::AppendDetail(const std::string& detail) {
  message.reserve(message.size() + detail.size() + 2);
  message += '[';
  message += detail;
  message += ']';
  return *this;
}

ExceptionItem ExceptionItem::AppendDetail(const std::string& detail) const {
  ExceptionItem copy(*this);
  copy.AppendDetail(detail);
  return copy;
}

ExceptionItem& ExceptionItem::OverWriteDetail(const std::string& text) {
  message = text;
  return *this;
}

std::string ExceptionItem::ToString() const { return std::to_string(code) + ": " + message; }

// Defined in the order of their codes, so they are built in that order at load and
// destroyed in the reverse order at unload.
const ExceptionItem OstrelException::UNKNOWN(-10001, internal::kMsgUnknown);
const ExceptionItem OstrelException::ASSERTFAILED(-10002, internal::kMsgAssertFailed);
const ExceptionItem OstrelException::NULLPOINTER(-10003, internal::kMsgNullPointer);
const ExceptionItem OstrelException::ALLOCMEMORY(-10004, internal::kMsgAllocMemory);
const ExceptionItem OstrelException::CODING(-10005, internal::kMsgCoding);
const ExceptionItem OstrelException::USERCANCLE(-10006, internal::kMsgUserCancel);
const ExceptionItem OstrelException::CERTFORMAT(-10007, internal::kMsgCertFormat);
const ExceptionItem OstrelException::CERTEXPIRED(-10008, internal::kMsgCertExpired);
const ExceptionItem OstrelException::OPENFILE(-10009, internal::kMsgOpenFile);
const ExceptionItem OstrelException::UNSPPORTOP(-10010, internal::kMsgUnsupportedOp);
const ExceptionItem OstrelException::CERTCHAINVERIFY(-10011, internal::kMsgCertChainVerify);
const ExceptionItem OstrelException::CRLFORMAT(-10012, internal::kMsgCrlFormat);
const ExceptionItem OstrelException::RSAPRIKEYFORMAT(-10013, internal::kMsgRsaPriKeyFormat);
const ExceptionItem OstrelException::RSAPUBKEYFORMAT(-10014, internal::kMsgRsaPubKeyFormat);
const ExceptionItem OstrelException::CERTSTATUS(-10015, internal::kMsgCertStatus);

OstrelException::OstrelException() : item(UNKNOWN) {}
OstrelException::OstrelException(const ExceptionItem& item) : item(item) {}
OstrelException::OstrelException(int code, const std::string& message) : item(code, message) {}
OstrelException::OstrelException(int code, const char* message)
    : item(code, message != nullptr ? std::string(message) : std::string()) {}
OstrelException::OstrelException(const OstrelException& other) = default;
OstrelException::OstrelException(OstrelException&& other) noexcept = default;
OstrelException& OstrelException::operator=(const OstrelException& other) = default;
OstrelException& OstrelException::operator=(OstrelException&& other) noexcept = default;
OstrelException::~OstrelException() = default;

std::string OstrelException::GetMessage() const { return std::string(); }

ExceptionItem OstrelException::GetException() const { return item; }

OstrelException& OstrelException::AppendDetail(const std::string& detail) {
  item.AppendDetail(detail);
  return *this;
}

OstrelException& OstrelException::OverWriteDetail(const std::string& text) {
  item.OverWriteDetail(text);
  return *this;
}

std::string OstrelException::ToString() const { return GetMessage() + "(" + item.ToString() + ")"; }

}  // namespace Common
}  // namespace OstrelSDK
