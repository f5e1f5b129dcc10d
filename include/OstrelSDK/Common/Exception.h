// The library's error model: an error item (code and message) and the one exception
// class, with the fifteen predefined items. Messages are GBK-encoded text.

#ifndef OSTRELSDK_COMMON_EXCEPTION_H_
#define OSTRELSDK_COMMON_EXCEPTION_H_

#include <string>

#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

// An error: a code and a message text. Items compare by code only.
class OSTREL_COMMON_API ExceptionItem {
 public:
  ExceptionItem(int code, const std::string& message);
  ExceptionItem(const ExceptionItem& other);
  ExceptionItem(ExceptionItem&& other) noexcept;
  ExceptionItem& operator=(const ExceptionItem& other);
  ExceptionItem& operator=(ExceptionItem&& other) noexcept;
  ~ExceptionItem();

  // True when the codes are equal (or differ); messages are not compared.
  bool operator==(const ExceptionItem& other) const;
  bool operator!=(const ExceptionItem& other) const;

  // Appends "[" detail "]" to this item's message and returns this item.
  ExceptionItem& AppendDetail(const std::string& detail);
  // Returns a copy with "[" detail "]" appended; this item is unchanged. This is the
  // form that applies to the constant predefined items.
  ExceptionItem AppendDetail(const std::string& detail) const;
  // Replaces the whole message with text (no brackets); the code stays.
  ExceptionItem& OverWriteDetail(const std::string& text);

  // The code in decimal, ": ", then the message.
  std::string ToString() const;

  int code;
  std::string message;
};

// The library's only exception class. It does not derive from std::exception.
class OSTREL_COMMON_API OstrelException {
 public:
  // Carries a copy of UNKNOWN.
  OstrelException();
  explicit OstrelException(const ExceptionItem& item);
  OstrelException(int code, const std::string& message);
  // A null message gives the empty message.
  OstrelException(int code, const char* message);
  OstrelException(const OstrelException& other);
  OstrelException(OstrelException&& other) noexcept;
  OstrelException& operator=(const OstrelException& other);
  OstrelException& operator=(OstrelException&& other) noexcept;
  virtual ~OstrelException();

  // "" here; a derived class may return its own text, which ToString puts first.
  virtual std::string GetMessage() const;

  // A copy of the item; changing it does not change the exception.
  ExceptionItem GetException() const;

  // Appends "[" detail "]" to the item's message; calls can be chained.
  OstrelException& AppendDetail(const std::string& detail);
  // Replaces the item's message with text.
  OstrelException& OverWriteDetail(const std::string& text);

  // GetMessage(), "(", the item's ToString(), ")".
  std::string ToString() const;

  static const ExceptionItem UNKNOWN;          // -10001 unspecified error
  static const ExceptionItem ASSERTFAILED;     // -10002 assertion failed
  static const ExceptionItem NULLPOINTER;      // -10003 null pointer
  static const ExceptionItem ALLOCMEMORY;      // -10004 memory allocation failed
  static const ExceptionItem CODING;           // -10005 encoding or decoding error
  static const ExceptionItem USERCANCLE;       // -10006 the user cancelled the operation
  static const ExceptionItem CERTFORMAT;       // -10007 bad certificate encoding
  static const ExceptionItem CERTEXPIRED;      // -10008 certificate expired or not yet valid
  static const ExceptionItem OPENFILE;         // -10009 opening a file failed
  static const ExceptionItem UNSPPORTOP;       // -10010 operation not supported
  static const ExceptionItem CERTCHAINVERIFY;  // -10011 certificate chain verification failed
  static const ExceptionItem CRLFORMAT;        // -10012 bad CRL encoding
  static const ExceptionItem RSAPRIKEYFORMAT;  // -10013 bad RSA private key encoding
  static const ExceptionItem RSAPUBKEYFORMAT;  // -10014 bad RSA public key encoding
  static const ExceptionItem CERTSTATUS;       // -10015 invalid certificate status

  ExceptionItem item;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_EXCEPTION_H_
