/// \file
/// The library's error model: an error item (code and message) and the one exception
/// class, with the fifteen predefined items. Messages are GBK-encoded text.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_EXCEPTION_H_
#define OSTRELSDK_COMMON_EXCEPTION_H_

#include <string>

#include "OstrelSDK/Common/Export.h"

/// The OstrelSDK kit.
namespace OstrelSDK {
/// The common class library (libCommonDll9): errors, codings, byte buffers, values,
/// progress sinks, the certificate model and the revocation stores.
namespace Common {

/// An error: a code and a message text. Items compare by code only.
///
/// The library's predefined items are the static members of OstrelException; a thrower
/// copies one into a new exception and may append a detail to the copy.
class OSTREL_COMMON_API ExceptionItem {
 public:
  /// Copies both values into the item.
  /// \param code     the error code (the predefined items use -10001 to -10015; any
  ///                 other value is allowed)
  /// \param message  the message text, GBK-encoded
  ExceptionItem(int code, const std::string& message);
  /// Copies the code and the message; the copy is independent of other.
  /// \param other  the item to copy
  ExceptionItem(const ExceptionItem& other);
  /// Takes the code and the message of other, which keeps its code and an unspecified
  /// (valid) message.
  /// \param other  the item to move from
  ExceptionItem(ExceptionItem&& other) noexcept;
  /// Copies the code and the message.
  /// \param other  the item to copy
  /// \return this item
  ExceptionItem& operator=(const ExceptionItem& other);
  /// Takes the code and the message of other.
  /// \param other  the item to move from
  /// \return this item
  ExceptionItem& operator=(ExceptionItem&& other) noexcept;
  /// Releases the message. Not virtual.
  ~ExceptionItem();

  /// True when the codes are equal; messages are not compared, so an item with a
  /// detail appended still equals the predefined item it came from.
  /// \param other  the item to compare with
  /// \return code == other.code
  bool operator==(const ExceptionItem& other) const;
  /// True when the codes differ; messages are not compared.
  /// \param other  the item to compare with
  /// \return code != other.code
  bool operator!=(const ExceptionItem& other) const;

  /// Appends "[" detail "]" to this item's message, directly after it; details
  /// accumulate in the order of the calls ("...[a][b]").
  /// \param detail  the text to append; "" appends "[]"
  /// \return this item
  ExceptionItem& AppendDetail(const std::string& detail);
  /// Returns a copy with "[" detail "]" appended; this item is unchanged. This is the
  /// form that applies to the constant predefined items.
  /// \param detail  the text to append to the copy's message
  /// \return the copy, same code, message with the detail appended
  ExceptionItem AppendDetail(const std::string& detail) const;
  /// Replaces the whole message with text (no brackets); the former message, predefined
  /// part included, is gone. The code stays.
  /// \param text  the new message
  /// \return this item
  ExceptionItem& OverWriteDetail(const std::string& text);

  /// The code in decimal, ": ", then the message: NULLPOINTER gives "-10003: " and its
  /// message.
  /// \return the text form of the item
  std::string ToString() const;

  int code;             ///< The error code.
  std::string message;  ///< The message text (GBK), with any details appended.
};

/// The library's only exception class. It does not derive from std::exception, so a
/// handler for std::exception does not catch it.
///
/// The library throws it by value, built from one of the predefined items below and
/// perhaps with a detail appended, and never catches or logs it itself. To find out which
/// error was caught, compare GetException() with a predefined item:
/// `e.GetException() == OstrelException::CODING` (codes only).
class OSTREL_COMMON_API OstrelException {
 public:
  /// Carries a copy of UNKNOWN.
  OstrelException();
  /// Carries a copy of item; the usual way to raise a predefined error.
  /// \param item  the error, for example OstrelException::CODING
  explicit OstrelException(const ExceptionItem& item);
  /// Carries an item built from the two values.
  /// \param code     the error code
  /// \param message  the message text
  OstrelException(int code, const std::string& message);
  /// Carries an item built from the two values; a null message gives the empty message.
  /// \param code     the error code
  /// \param message  a zero-terminated message text, or null
  OstrelException(int code, const char* message);
  /// Copies the item.
  /// \param other  the exception to copy
  OstrelException(const OstrelException& other);
  /// Takes the item of other.
  /// \param other  the exception to move from
  OstrelException(OstrelException&& other) noexcept;
  /// Copies the item.
  /// \param other  the exception to copy
  /// \return this exception
  OstrelException& operator=(const OstrelException& other);
  /// Takes the item of other.
  /// \param other  the exception to move from
  /// \return this exception
  OstrelException& operator=(OstrelException&& other) noexcept;
  /// Releases the item.
  virtual ~OstrelException();

  /// "" here; a derived class may return its own text, which ToString puts first.
  /// \return the text of this exception class
  virtual std::string GetMessage() const;

  /// A copy of the item; changing it does not change the exception.
  /// \return the code and message carried
  ExceptionItem GetException() const;

  /// Appends "[" detail "]" to the item's message; calls can be chained.
  /// \param detail  the text to append
  /// \return this exception
  OstrelException& AppendDetail(const std::string& detail);
  /// Replaces the item's message with text; the code stays.
  /// \param text  the new message
  /// \return this exception
  OstrelException& OverWriteDetail(const std::string& text);

  /// GetMessage() (through the virtual call), "(", the item's ToString(), ")": for
  /// CODING with the detail "abc", "(-10005: " the message "[abc])".
  /// \return the text form of the exception
  std::string ToString() const;

  static const ExceptionItem UNKNOWN;          ///< -10001 unspecified error
  static const ExceptionItem ASSERTFAILED;     ///< -10002 assertion failed
  static const ExceptionItem NULLPOINTER;      ///< -10003 null pointer
  static const ExceptionItem ALLOCMEMORY;      ///< -10004 memory allocation failed
  static const ExceptionItem CODING;           ///< -10005 encoding or decoding error
  static const ExceptionItem USERCANCLE;       ///< -10006 the user cancelled the operation
  static const ExceptionItem CERTFORMAT;       ///< -10007 bad certificate encoding
  static const ExceptionItem CERTEXPIRED;      ///< -10008 certificate expired or not yet valid
  static const ExceptionItem OPENFILE;         ///< -10009 opening a file failed
  static const ExceptionItem UNSPPORTOP;       ///< -10010 operation not supported
  static const ExceptionItem CERTCHAINVERIFY;  ///< -10011 certificate chain verification failed
  static const ExceptionItem CRLFORMAT;        ///< -10012 bad CRL encoding
  static const ExceptionItem RSAPRIKEYFORMAT;  ///< -10013 bad RSA private key encoding
  static const ExceptionItem RSAPUBKEYFORMAT;  ///< -10014 bad RSA public key encoding
  static const ExceptionItem CERTSTATUS;       ///< -10015 invalid certificate status

  ExceptionItem item;  ///< The error that the exception carries.
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_EXCEPTION_H_
