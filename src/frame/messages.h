// The library's GBK-encoded message and label texts, in one place.

#ifndef OSTRELSDK_COMMON_FRAME_MESSAGES_H_
#define OSTRELSDK_COMMON_FRAME_MESSAGES_H_

namespace OstrelSDK {
namespace Common {
namespace internal {

// Messages of the predefined error items.
constexpr char kMsgUnknown[] = "\xce\xb4\xd6\xaa\xb4\xed\xce\xf3";  // 未知错误 unspecified error
constexpr char kMsgAssertFailed[] =
    "\xb6\xcf\xd1\xd4\xca\xa7\xb0\xdc";                         // 断言失败 assertion failed
constexpr char kMsgNullPointer[] = "\xbf\xd5\xd6\xb8\xd5\xeb";  // 空指针 null pointer
// 内存申请失败 memory allocation failed
constexpr char kMsgAllocMemory[] = "\xc4\xda\xb4\xe6\xc9\xea\xc7\xeb\xca\xa7\xb0\xdc";
// 编码或解码错误 encoding or decoding error
constexpr char kMsgCoding[] = "\xb1\xe0\xc2\xeb\xbb\xf2\xbd\xe2\xc2\xeb\xb4\xed\xce\xf3";
// 用户取消操作 the user cancelled the operation
constexpr char kMsgUserCancel[] = "\xd3\xc3\xbb\xa7\xc8\xa1\xcf\xfb\xb2\xd9\xd7\xf7";
// 证书编码格式错误 bad certificate encoding
constexpr char kMsgCertFormat[] =
    "\xd6\xa4\xca\xe9\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3";
// 证书已过期或还未生效 certificate expired or not yet valid
constexpr char kMsgCertExpired[] =
    "\xd6\xa4\xca\xe9\xd2\xd1\xb9\xfd\xc6\xda\xbb\xf2\xbb\xb9\xce\xb4\xc9\xfa\xd0\xa7";
// 打开文件错误 opening a file failed
constexpr char kMsgOpenFile[] = "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe\xb4\xed\xce\xf3";
// 不支持操作 operation not supported
constexpr char kMsgUnsupportedOp[] = "\xb2\xbb\xd6\xa7\xb3\xd6\xb2\xd9\xd7\xf7";
// 证书链验证错误 certificate chain verification failed
constexpr char kMsgCertChainVerify[] = "\xd6\xa4\xca\xe9\xc1\xb4\xd1\xe9\xd6\xa4\xb4\xed\xce\xf3";
// 黑名单编码格式错误 bad CRL encoding
constexpr char kMsgCrlFormat[] =
    "\xba\xda\xc3\xfb\xb5\xa5\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3";
// RSA私钥编码格式错误 bad RSA private key encoding
constexpr char kMsgRsaPriKeyFormat[] =
    "RSA"
    "\xcb\xbd\xd4\xbf\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3";
// RSA公钥编码格式错误 bad RSA public key encoding
constexpr char kMsgRsaPubKeyFormat[] =
    "RSA"
    "\xb9\xab\xd4\xbf\xb1\xe0\xc2\xeb\xb8\xf1\xca\xbd\xb4\xed\xce\xf3";
// 证书状态无效 invalid certificate status
constexpr char kMsgCertStatus[] = "\xd6\xa4\xca\xe9\xd7\xb4\xcc\xac\xce\xde\xd0\xa7";

// HEX解码时遇到非法字符 illegal character met while decoding hex; the character follows.
constexpr char kDetailHexIllegalChar[] =
    "HEX"
    "\xbd\xe2\xc2\xeb\xca\xb1\xd3\xf6\xb5\xbd\xb7\xc7\xb7\xa8\xd7\xd6\xb7\xfb";

// Labels of the certificate rendering.
constexpr char kLabelVersion[] = "\xb0\xe6\xb1\xbe: ";               // 版本: version
constexpr char kLabelSerialNumber[] = "\xd0\xf2\xc1\xd0\xba\xc5: ";  // 序列号: serial number
constexpr char kLabelNotBefore[] = "\xc6\xf0\xca\xbc\xc8\xd5\xc6\xda: ";  // 起始日期: start date
constexpr char kLabelNotAfter[] = "\xd6\xd5\xd6\xb9\xc8\xd5\xc6\xda: ";   // 终止日期: end date
constexpr char kLabelIssuer[] = "\xc7\xa9\xb7\xa2\xd5\xdf: ";             // 签发者: issuer
constexpr char kLabelSubject[] = "\xd6\xf7\xcc\xe2: ";                    // 主题: subject
constexpr char kLabelPublicKey[] = "\xb9\xab\xd4\xbf:";                   // 公钥: public key
// 证书编码: encoded certificate
constexpr char kLabelEncoded[] = "\xd6\xa4\xca\xe9\xb1\xe0\xc2\xeb:";

}  // namespace internal
}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_FRAME_MESSAGES_H_
