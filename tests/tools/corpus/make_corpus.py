#!/usr/bin/env python3
"""Writes the odd-case corpus of the corpus agreement test into OUT.

Usage: make_corpus.py --pkigen PKIGEN --keys KEYS --out OUT SCENARIO.json

OUT/generated: the certificates and CRLs of the scenario, made by pkigen (DER in certs/
and crls/, PEM in pem/). OUT/variants: what the scenario cannot say, made from those
with the openssl command line and by rewriting bytes: PEM under each label openssl reads
(CERTIFICATE, X509 CERTIFICATE, TRUSTED CERTIFICATE, X509 CRL) and under others it does
not take for a certificate or CRL (CERTIFICATE REQUEST, PRIVATE KEY, PUBLIC KEY, PKCS7,
CRL), PKCS#7 in DER, with a CRL and signed, CRLF line ends, text around the blocks, bundles, broken armour; DER cut short or
with bytes after it, BER lengths, and CRLs whose entry list is present but empty. The
rewritten files keep their old signatures: reading a file (`cert show`, `crl show`
without --ca, `openssl x509`, `openssl crl`) checks none.
"""
import argparse
import base64
import os
import shutil
import subprocess
import sys


def openssl(*args, data=None):
    return subprocess.run(["openssl"] + list(args), input=data, capture_output=True,
                          check=True).stdout


def pem(der, label, width=64, newline=b"\n"):
    body = base64.b64encode(der)
    lines = [body[i:i + width] for i in range(0, len(body), width)] if width else [body]
    return newline.join([b"-----BEGIN " + label + b"-----"] + lines +
                        [b"-----END " + label + b"-----"]) + newline


# ---- DER -------------------------------------------------------------------------------

def header(der, at):
    """(tag, start of content, end) of the DER item at at."""
    tag, length, content = der[at], der[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(der[content:content + count], "big")
        content += count
    return tag, content, content + length


def children(der, start, end):
    out = []
    while start < end:
        _, _, stop = header(der, start)
        out.append(der[start:stop])
        start = stop
    return out


def length_octets(n, long_form=0):
    """DER length octets of n; long_form > 0 forces that many length octets."""
    if long_form:
        return bytes([0x80 | long_form]) + n.to_bytes(long_form, "big")
    if n < 0x80:
        return bytes([n])
    size = (n.bit_length() + 7) // 8
    return bytes([0x80 | size]) + n.to_bytes(size, "big")


def item(tag, content, long_form=0):
    return bytes([tag]) + length_octets(len(content), long_form) + content


def indefinite(tag, content):
    return bytes([tag, 0x80]) + content + b"\0\0"


def parts(der):
    """The outer SEQUENCE's items: [tbs, algorithm, signature]."""
    _, start, end = header(der, 0)
    return children(der, start, end)


def fields(tbs):
    _, start, end = header(tbs, 0)
    return children(tbs, start, end)


def with_fields(der, new_fields, tbs_builder=item):
    tbs, algorithm, signature = parts(der)
    return item(0x30, tbs_builder(0x30, b"".join(new_fields)) + algorithm + signature)


def crl_entry_list(der):
    """(fields of the CRL's TBS, the index of its revokedCertificates item or where it
    would go)."""
    f = fields(parts(der)[0])
    at = 4 if f[0][0] == 0x02 else 3  # after version, signature, issuer, thisUpdate
    if at < len(f) and f[at][0] in (0x17, 0x18):
        at += 1
    return f, at


# ---- the variants ----------------------------------------------------------------------

def write(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def make_variants(gen, out, work):
    def der(kind, name):
        with open(os.path.join(gen, kind, name + (".crt" if kind == "certs" else ".crl")),
                  "rb") as f:
            return f.read()

    root, sub, leaf = der("certs", "CorpusRoot"), der("certs", "CorpusSubCA"), der(
        "certs", "IssuedBySubCA")
    utf8 = der("certs", "NameUtf8")
    crl, entries_crl = der("crls", "CrlEveryReason"), der("crls", "CrlOddSerials")
    empty_crl = der("crls", "CrlV2Empty")
    named = der("certs", "NameBytesToReplace")

    # Certificates under each label, in each layout openssl's PEM reader takes.
    write(out, "cert-label-certificate.pem", pem(utf8, b"CERTIFICATE"))
    write(out, "cert-label-x509-certificate.pem", pem(utf8, b"X509 CERTIFICATE"))
    write(out, "cert-label-trusted-plain.pem", pem(utf8, b"TRUSTED CERTIFICATE"))
    trusted = openssl("x509", "-inform", "DER", "-trustout", "-addtrust", "serverAuth",
                      "-addreject", "emailProtection", "-setalias", "Corpus Root", data=root)
    write(out, "cert-label-trusted-aux.pem", trusted)
    write(out, "cert-crlf.pem", pem(utf8, b"CERTIFICATE", newline=b"\r\n"))
    write(out, "cert-x509-certificate-crlf.pem", pem(root, b"X509 CERTIFICATE", newline=b"\r\n"))
    write(out, "cert-text-around.pem",
          b"Subject: the corpus leaf\nIssuer: whoever\n\n" + pem(utf8, b"CERTIFICATE") +
          b"\nand some text after the block\n")
    write(out, "cert-no-final-newline.pem", pem(utf8, b"CERTIFICATE")[:-1])
    write(out, "cert-76-columns.pem", pem(utf8, b"CERTIFICATE", width=76))
    write(out, "cert-one-line.pem", pem(utf8, b"CERTIFICATE", width=0))
    write(out, "cert-trailing-blanks.pem",
          pem(utf8, b"CERTIFICATE").replace(b"-----\n", b"-----  \t\n", 1))
    write(out, "cert-bundle.pem", pem(root, b"CERTIFICATE") + pem(sub, b"CERTIFICATE") +
          pem(leaf, b"CERTIFICATE"))
    write(out, "cert-bundle-crlf-mixed-labels.pem",
          pem(leaf, b"X509 CERTIFICATE", newline=b"\r\n") + b"\r\n" +
          pem(sub, b"TRUSTED CERTIFICATE", newline=b"\r\n") + pem(root, b"CERTIFICATE"))

    # Other PEM kinds, alone and between certificates and CRLs.
    key = os.path.join(work, "key.pem")
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
    request = openssl("req", "-new", "-key", key, "-subj", "/CN=Corpus Request")
    private = open(key, "rb").read()
    ec_private = openssl("ec", "-in", key)
    public = openssl("pkey", "-in", key, "-pubout")
    pkcs7 = openssl("crl2pkcs7", "-nocrl", "-certfile", os.path.join(gen, "pem", "CorpusRoot.pem"))
    write(out, "other-certificate-request.pem", request)
    write(out, "other-new-certificate-request.pem",
          request.replace(b"CERTIFICATE REQUEST", b"NEW CERTIFICATE REQUEST"))
    write(out, "other-private-key.pem", private)
    write(out, "other-ec-private-key.pem", ec_private)
    write(out, "other-public-key.pem", public)
    write(out, "other-pkcs7.pem", pkcs7)
    # PKCS#7 bundles: DER, with a CRL beside the certificates, and a signed message.
    bundle = [a for name in ("CorpusRoot", "CorpusSubCA") for a in
              ("-certfile", os.path.join(gen, "pem", name + ".pem"))]
    write(out, "pkcs7-two-certs.der", openssl("crl2pkcs7", "-nocrl", "-outform", "DER", *bundle))
    write(out, "pkcs7-with-crl.pem", openssl("crl2pkcs7", "-inform", "DER", *bundle, data=crl))
    signer = os.path.join(work, "signer.pem")
    openssl("req", "-x509", "-key", key, "-subj", "/CN=Corpus Signer", "-days", "36500",
            "-out", signer)
    write(out, "pkcs7-signed.pem", openssl("smime", "-sign", "-signer", signer, "-inkey", key,
                                           "-outform", "PEM", "-nodetach",
                                           data=b"signed content\n"))
    write(out, "other-crl-label.pem", pem(crl, b"CRL"))
    write(out, "other-key-and-request.pem", private + request)
    write(out, "mixed-request-certs-key-crl.pem",
          b"A bundle as a server keeps one.\n" + request + pem(leaf, b"CERTIFICATE") + private +
          pem(crl, b"X509 CRL") + pem(root, b"X509 CERTIFICATE"))
    write(out, "mixed-crl-then-cert.pem", pem(entries_crl, b"X509 CRL") + pem(utf8, b"CERTIFICATE"))

    # CRLs in PEM.
    write(out, "crl-crlf.pem", pem(crl, b"X509 CRL", newline=b"\r\n"))
    write(out, "crl-text-around.pem",
          b"issuer: Corpus Root\r\n" + pem(entries_crl, b"X509 CRL") + b"-- end --\n")
    write(out, "crl-two-crls.pem", pem(entries_crl, b"X509 CRL") + pem(crl, b"X509 CRL"))
    write(out, "crl-one-line.pem", pem(crl, b"X509 CRL", width=0))

    # Armour that editors and other systems leave: a byte order mark, CR line ends,
    # indented or lower-case marker lines, text after the END marker on its line.
    write(out, "armour-byte-order-mark.pem", b"\xef\xbb\xbf" + pem(utf8, b"CERTIFICATE"))
    write(out, "armour-cr-line-ends.pem", pem(utf8, b"CERTIFICATE", newline=b"\r"))
    write(out, "armour-indented.pem",
          b"".join(b"  " + l for l in pem(utf8, b"CERTIFICATE").splitlines(True)))
    write(out, "armour-lower-case.pem",
          pem(utf8, b"certificate").replace(b"BEGIN", b"begin").replace(b"END", b"end"))
    write(out, "armour-text-after-end.pem", pem(utf8, b"CERTIFICATE")[:-1] + b" trailing words\n")
    write(out, "armour-byte-order-mark-crl.pem", b"\xef\xbb\xbf" + pem(entries_crl, b"X509 CRL"))
    write(out, "armour-byte-order-mark-second-block.pem",
          pem(root, b"CERTIFICATE") + b"\xef\xbb\xbf" + pem(sub, b"CERTIFICATE"))
    write(out, "armour-text-then-byte-order-mark.pem",
          b"text\n\xef\xbb\xbf" + pem(utf8, b"CERTIFICATE"))
    # Empty lines in the body: openssl takes one right after the BEGIN line (it ends the
    # empty list of header lines) and no other.
    lines = pem(utf8, b"CERTIFICATE").split(b"\n")
    for name, at, blank in (("first", 1, b""), ("first-blanks", 1, b" \t"), ("middle", 3, b""),
                            ("middle-blanks", 3, b"   "), ("last", len(lines) - 2, b""),
                            ("two-first", 1, b"\n")):
        write(out, "armour-empty-line-%s.pem" % name, b"\n".join(lines[:at] + [blank] + lines[at:]))
    crlf = pem(crl, b"X509 CRL", newline=b"\r\n").split(b"\r\n")
    write(out, "armour-empty-line-first-crlf.pem", b"\r\n".join(crlf[:1] + [b""] + crlf[1:]))
    write(out, "armour-empty-line-middle-crlf.pem", b"\r\n".join(crlf[:3] + [b""] + crlf[3:]))
    write(out, "armour-empty-lines-after-end.pem", pem(utf8, b"CERTIFICATE") + b"\n\n")

    # Base64 that is not in its one canonical form: no padding, padding inside the text,
    # set bits after the last byte, characters outside the alphabet and its blanks.
    padded = next(d for d in (utf8, root, sub, leaf, named) if len(d) % 3)
    body = base64.b64encode(padded)
    unpadded = body.rstrip(b"=")
    lax = unpadded[:-1] + bytes([b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 b"0123456789+/"[(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij"
                                                 b"klmnopqrstuvwxyz0123456789+/".index(
                                                     unpadded[-1:]) | 1)]])
    def armoured(text):
        lines = [text[i:i + 64] for i in range(0, len(text), 64)]
        return b"\n".join([b"-----BEGIN CERTIFICATE-----"] + lines +
                          [b"-----END CERTIFICATE-----"]) + b"\n"
    write(out, "base64-no-padding.pem", armoured(unpadded))
    write(out, "base64-bits-after-last-byte.pem", armoured(lax + body[len(unpadded):]))
    split = base64.b64encode(padded[:100]) + base64.b64encode(padded[100:])
    write(out, "base64-padding-inside.pem", armoured(split))
    write(out, "base64-form-feed.pem", armoured(body[:70] + b"\f" + body[70:]))
    write(out, "base64-vertical-tab.pem", armoured(body[:70] + b"\v" + body[70:]))
    write(out, "base64-nul.pem", armoured(body[:70] + b"\0" + body[70:]))
    write(out, "base64-url-alphabet.pem",
          armoured(body.replace(b"+", b"-").replace(b"/", b"_")) if b"+" in body or b"/" in body
          else armoured(body))

    # Broken armour.
    good = pem(utf8, b"CERTIFICATE")
    write(out, "broken-no-end-line.pem", good[:good.index(b"-----END")])
    write(out, "broken-end-label-mismatch.pem",
          good.replace(b"-----END CERTIFICATE", b"-----END X509 CRL"))
    body_at = good.index(b"\n") + 1
    write(out, "broken-bad-base64.pem", good[:body_at + 10] + b"*" + good[body_at + 11:])
    write(out, "broken-cut-body.pem",
          good[:body_at + 100] + good[good.index(b"-----END") - 1:])
    write(out, "broken-empty-body.pem", b"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n")
    write(out, "broken-second-of-bundle.pem",
          pem(root, b"CERTIFICATE") + pem(utf8[:len(utf8) // 2], b"CERTIFICATE"))
    write(out, "broken-crl-cut-body.pem", pem(crl[:len(crl) - 20], b"X509 CRL"))

    # DER cut short, or with more after it.
    for name, data in (("cert", utf8), ("crl", entries_crl)):
        write(out, "der-%s-truncated-one-byte.der" % name, data[:-1])
        write(out, "der-%s-truncated-half.der" % name, data[:len(data) // 2])
        write(out, "der-%s-header-only.der" % name, data[:4])
        write(out, "der-%s-trailing-zero.der" % name, data + b"\0")
        write(out, "der-%s-trailing-text.der" % name, data + b"garbage\n")
        write(out, "der-%s-twice.der" % name, data + data)
    write(out, "der-cert-then-crl.der", utf8 + crl)
    write(out, "der-crl-then-cert.der", crl + utf8)
    write(out, "empty.der", b"")
    write(out, "text.txt", b"not a certificate\n")
    write(out, "blank-lines.pem", b"\n\n  \n")

    # BER: lengths longer than needed, indefinite lengths. openssl's decoder takes them
    # for the outer items; what it takes, the tool must read alike.
    tbs, algorithm, signature = parts(utf8)
    write(out, "ber-cert-long-form-lengths.der",
          item(0x30, item(0x30, tbs[header(tbs, 0)[1]:], 3) + algorithm + signature, 4))
    write(out, "ber-cert-indefinite-outer.der", indefinite(0x30, tbs + algorithm + signature))
    for name, data in (("empty", empty_crl), ("entries", entries_crl)):
        tbs, algorithm, signature = parts(data)
        write(out, "ber-crl-%s-indefinite.der" % name,
              indefinite(0x30, indefinite(0x30, tbs[header(tbs, 0)[1]:]) + algorithm + signature))
    f, at = crl_entry_list(entries_crl)
    entries = children(f[at], header(f[at], 0)[1], len(f[at]))
    long_entry = item(0x30, entries[1][header(entries[1], 0)[1]:], 2)
    write(out, "ber-crl-entry-long-form-length.der",
          with_fields(entries_crl, f[:at] + [item(0x30, entries[0] + long_entry +
                                                 b"".join(entries[2:]))] + f[at + 1:]))
    write(out, "ber-crl-entry-list-indefinite.der",
          with_fields(entries_crl, f[:at] + [indefinite(0x30, b"".join(entries))] + f[at + 1:]))
    serial = entries[0][header(entries[0], 0)[1]:]
    write(out, "crl-entry-empty-extensions.der",
          with_fields(entries_crl, f[:at] + [item(0x30, item(0x30, serial + item(0x30, b"")) +
                                                 b"".join(entries[1:]))] + f[at + 1:]))

    # Name strings with bytes the scenario cannot spell: UTF-8 that is not, Latin-1 in a
    # PrintableString and a TeletexString, a NUL (each padded to the length of the text it
    # replaces, so that no length changes).
    for name, old, new in (
            ("name-utf8-invalid.der", b"UTF8PLACEHOLDER", b"bad \xc3( \xed\xa0\x80 \xff\xfe"),
            ("name-utf8-nul.der", b"UTF8PLACEHOLDER", b"nul \x00 inside"),
            ("name-printable-latin1.der", b"PRINTABLEPLACEHOLDER", b"Soci\xe9t\xe9 G\xe9n\xe9rale"),
            ("name-teletex-latin1.der", b"TELETEXPLACEHOLDER", b"Stra\xdfe M\xfcller \xa4\xbf")):
        assert len(new) <= len(old), name
        write(out, name, named.replace(old, new + b"." * (len(old) - len(new))))

    # The UTF8String re-tagged: string types whose rules its bytes break (BMP of odd
    # length, Universal not a multiple of four, Numeric and Printable with letters they
    # lack) and types a name may not hold.
    at = named.index(b"UTF8PLACEHOLDER") - 2
    assert named[at:at + 2] == b"\x0c\x0f"
    for name, tag in (("bmp-odd-length", 0x1E), ("universal-bad-length", 0x1C),
                      ("numeric-letters", 0x12), ("visible", 0x1A), ("general", 0x1B),
                      ("octet-string", 0x04), ("integer", 0x02), ("ia5", 0x16)):
        write(out, "name-tag-%s.der" % name, named[:at] + bytes([tag]) + named[at + 1:])
    at = named.index(b"PRINTABLEPLACEHOLDER") - 2
    write(out, "name-printable-underscore.der",
          named[:at] + named[at:].replace(b"PRINTABLEPLACEHOLDER", b"PRINTABLE_PLACEHOLDR", 1))

    # Keys and signatures of algorithms nobody knows, and a key that does not decode:
    # reading a certificate needs neither.
    rsa_key = bytes.fromhex("06092A864886F70D010101")  # rsaEncryption
    rsa_sha256 = bytes.fromhex("06092A864886F70D01010B")  # sha256WithRSAEncryption
    unknown = bytes.fromhex("06092A864886F70D01017F")
    write(out, "key-unknown-algorithm.der", root.replace(rsa_key, unknown))
    write(out, "signature-unknown-algorithm.der", root.replace(rsa_sha256, unknown))
    at = root.index(rsa_key) + len(rsa_key) + 2  # past the NULL parameters
    _, content, _ = header(root, at)  # the key's BIT STRING
    write(out, "key-rsa-broken.der", root[:content + 1] + b"\x31" + root[content + 2:])
    ec_curve = bytes.fromhex("06082A8648CE3D030107")  # P-256
    write(out, "key-ec-unknown-curve.der", utf8.replace(ec_curve, bytes.fromhex("06082A8648CE3D03017F")))

    # Versions a certificate or CRL may not have: v4, and a v1 certificate (no version
    # field) with extensions; a CRL of version 3.
    f = fields(parts(utf8)[0])
    write(out, "cert-version-4.der", with_fields(utf8, [item(0xA0, item(0x02, b"\x03"))] + f[1:]))
    write(out, "cert-v1-with-extensions.der", with_fields(utf8, f[1:]))
    f = fields(parts(crl)[0])
    write(out, "crl-version-3.der", with_fields(crl, [item(0x02, b"\x02")] + f[1:]))

    # An entry list that is there but holds no entry (RFC 5280 leaves it out instead).
    f, at = crl_entry_list(empty_crl)
    write(out, "crl-empty-entry-list.der",
          with_fields(empty_crl, f[:at] + [item(0x30, b"")] + f[at:]))
    write(out, "crl-empty-extensions.der",
          with_fields(empty_crl, f[:-1] + [item(0xA0, item(0x30, b""))]))
    write(out, "crl-no-extensions-item.der", with_fields(empty_crl, f[:-1]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--pkigen", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("scenario")
    args = parser.parse_args()
    gen = os.path.join(args.out, "generated")
    variants = os.path.join(args.out, "variants")
    work = os.path.join(args.out, "work")
    for folder in (gen, variants, work):
        shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(variants)
    os.makedirs(work)
    subprocess.run([args.pkigen, "--keys", args.keys, "--out", gen, args.scenario], check=True)
    os.remove(os.path.join(gen, "index.json"))  # no cases: nothing to read
    make_variants(gen, variants, work)
    shutil.rmtree(work)
    print("make_corpus: %d files in %s" % (
        sum(len(files) for _, _, files in os.walk(args.out)), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
