#!/usr/bin/env bash
# Inputs for the command-line tests, made with the openssl command line (and python3 where
# openssl cannot), into DIR from the test fixtures in FIXTURES (made by make_fixtures.sh)
# and the sample PKI in SAMPLES:
# - forged.crl: a CRL that lists nothing, under the sample CA's name, signed with a
#   throwaway key (forged-ca.pem is that key's certificate, also under the CA's name);
# - negative.pem: a certificate with the negative serial -0x1001, and negative.crl, a CRL
#   that lists it (keyCompromise) and the positive 1002;
# - no-next-update.crl: a CRL of the fixture CA without a next update, listing 01;
# - dst.crl: a CRL whose two revocation times are one hour apart, 05:30 and 06:30 UTC on
#   2025-11-02, the same local time of day in New York (the hour repeated when daylight
#   saving ends);
# - dst-update.crl: a CRL of the fixture CA last updated at 06:30 UTC on 2025-11-02, the
#   second 01:30 of that day in New York;
# - dst-01.pem, dst-02.pem: certificates of the fixture CA with the serials dst.crl lists,
#   with key identifiers, so that verify takes them to the CRL;
# - seasons.crl: a CRL whose revocation times are 12:00 UTC in winter (2025-01-15) and in
#   summer (2025-07-01), five and four hours ahead of New York;
# - alg-parameters.crl, alg-inner.crl: the fixture CA's CRL whose signature algorithm
#   identifier differs from the one inside its signed part: in its parameters only (an
#   empty OCTET STRING for NULL, the signature still verifying), or in the algorithm (the
#   signed part names sha384WithRSAEncryption, signed again with SHA-256);
# - in-*: inputs that are not certificates or CRLs (text, a program, a PKCS#12 file, keys,
#   a request, an indented PEM, a label of 100,000 characters) and PKCS#7 bundles.
# Usage: make_cli_fixtures.sh DIR FIXTURES SAMPLES
set -euo pipefail
dir=$1
fixtures=$(cd "$2" && pwd)
samples=$(cd "$3" && pwd)
mkdir -p "$dir"
cd "$dir"

# gencrl NAME CERT KEY INDEX_LINES...: a CRL of the CA CERT with KEY, listing the entries
# of the openssl ca database lines given (CRL_OPTIONS: more options of openssl ca).
gencrl() {
  local name=$1 cert=$2 key=$3
  shift 3
  rm -rf "ca-$name" && mkdir "ca-$name"
  cat > "ca-$name/ca.cnf" <<CNF
[ca]
default_ca = fixture
[fixture]
database = index.txt
certificate = $cert
private_key = $key
default_md = sha256
default_crl_days = 36500
crlnumber = crlnumber
unique_subject = no
CNF
  echo 01 > "ca-$name/crlnumber"
  : > "ca-$name/index.txt"
  for line in "$@"; do printf '%b\n' "$line" >> "ca-$name/index.txt"; done
  (cd "ca-$name" && openssl ca -config ca.cnf -gencrl ${CRL_OPTIONS:-} -out "../$name" 2>/dev/null)
}

# The forgery: the sample CA's certificate re-signed with a new key (which it then carries).
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out forged.key 2>/dev/null
openssl x509 -in "$samples/intermediate.pem" -signkey forged.key -out forged-ca.pem 2>/dev/null
gencrl forged.crl "$dir/forged-ca.pem" "$dir/forged.key"

openssl req -new -key "$fixtures/ec256.key" -subj "/CN=Negative Serial" -out negative.csr
openssl x509 -req -in negative.csr -CA "$fixtures/ca.pem" -CAkey "$fixtures/ca.key" \
  -set_serial -0x1001 -days 36500 -sha256 -out negative.pem 2>/dev/null
gencrl negative.crl "$fixtures/ca.pem" "$fixtures/ca.key" \
  'R\t991231235959Z\t250102030405Z,keyCompromise\t-1001\tunknown\t/CN=n' \
  'R\t991231235959Z\t250102030405Z,superseded\t1002\tunknown\t/CN=p'

gencrl dst.crl "$fixtures/ca.pem" "$fixtures/ca.key" \
  'R\t991231235959Z\t251102053000Z,keyCompromise\t01\tunknown\t/CN=a' \
  'R\t991231235959Z\t251102063000Z,superseded\t02\tunknown\t/CN=b'
CRL_OPTIONS="-crl_lastupdate 20251102063000Z" gencrl dst-update.crl "$fixtures/ca.pem" \
  "$fixtures/ca.key"
for serial in 01 02; do
  openssl req -new -key "$fixtures/ec256.key" -subj "/CN=DST $serial" -out "dst-$serial.csr"
  openssl x509 -req -in "dst-$serial.csr" -CA "$fixtures/ca.pem" -CAkey "$fixtures/ca.key" \
    -set_serial "0x$serial" -days 36500 -sha256 -extfile "$fixtures/keyid.ext" \
    -out "dst-$serial.pem" 2>/dev/null
done
gencrl seasons.crl "$fixtures/ca.pem" "$fixtures/ca.key" \
  'R\t991231235959Z\t250115120000Z,keyCompromise\t01\tunknown\t/CN=a' \
  'R\t991231235959Z\t250701120000Z,superseded\t02\tunknown\t/CN=b'

# Inputs that are not certificates or CRLs, or are in a form other than DER and PEM, for
# the messages that say what a refused file is: text, a program, a PKCS#12 file (no
# password), PKCS#7 bundles (PEM and DER, certificates only; one with a CRL too; a signed
# message), an indented PEM certificate, a key, a request, and a PEM label of 100,000
# characters. The sample leaf and its intermediate are in the bundles, the root alone in
# in-root.p7b.
printf 'These are not the certificates you are looking for.\n' > in-notes.txt
cp /bin/true in-program
openssl pkcs12 -export -in "$fixtures/ec256.pem" -inkey "$fixtures/ec256.key" -passout pass: \
  -out in-bundle.p12
openssl crl2pkcs7 -nocrl -certfile "$samples/valid.pem" -certfile "$samples/intermediate.pem" \
  -out in-bundle.p7b
openssl crl2pkcs7 -nocrl -certfile "$samples/valid.pem" -certfile "$samples/intermediate.pem" \
  -outform DER -out in-bundle.p7b.der
openssl crl2pkcs7 -nocrl -certfile "$samples/root.pem" -out in-root.p7b
openssl crl2pkcs7 -in "$samples/intermediate.crl" -certfile "$samples/valid.pem" \
  -out in-with-crl.p7b
printf 'signed\n' | openssl smime -sign -signer "$fixtures/ec256.pem" -inkey "$fixtures/ec256.key" \
  -outform PEM -nodetach -out in-signed.p7s
sed 's/^/  /' "$samples/valid.pem" > in-indented.pem
cp "$fixtures/ec256.key" in-key.pem
openssl pkey -in "$fixtures/ec256.key" -outform DER -out in-key.der
openssl pkey -in "$fixtures/ec256.key" -pubout -out in-public.pem
cp "$fixtures/ec256.csr" in-request.pem
python3 -c 'import sys; label = "L" * 100000; sys.stdout.write(
    "-----BEGIN %s-----\nAAAA\n-----END %s-----\n" % (label, label))' > in-big-label.pem

# openssl ca always writes a next update: take it out of the DER and sign again.
gencrl with-next-update.crl "$fixtures/ca.pem" "$fixtures/ca.key" \
  'R\t991231235959Z\t250102030405Z,keyCompromise\t01\tunknown\t/CN=a'
openssl crl -in with-next-update.crl -outform DER -out with-next-update.der
# der_edit.py: edits of a CRL's DER, each signed again where the signed part changes.
cat > der_edit.py <<'PY'
import subprocess, sys

def read(der, at):
    """(tag, start of content, end) of the DER element at offset at."""
    tag, length, at = der[at], der[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(der[at:at + count], "big")
        at += count
    return tag, at, at + length

def children(der):
    out, at = [], 0
    while at < len(der):
        tag, start, end = read(der, at)
        out.append(der[at:end])
        at = end
    return out

def element(tag, content):
    n = len(content)
    size = bytes([n]) if n < 0x80 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + \
        n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + size + content

def parts(path):
    """The TBSCertList's fields, the outer AlgorithmIdentifier and the signature."""
    crl = open(path, "rb").read()
    _, start, end = read(crl, 0)
    tbs, algorithm, signature = children(crl[start:end])
    _, start, end = read(tbs, 0)
    return children(tbs[start:end]), algorithm, signature

def sign(fields, key):
    tbs = element(0x30, b"".join(fields))
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=tbs,
                               capture_output=True, check=True).stdout
    return tbs, element(0x03, b"\0" + signature)

def write(target, tbs, algorithm, signature):
    out = element(0x30, tbs + algorithm + signature)
    subprocess.run(["openssl", "crl", "-inform", "DER", "-out", target], input=out, check=True)

SHA256_RSA = bytes.fromhex("300d06092a864886f70d01010b0500")
SHA384_RSA = bytes.fromhex("300d06092a864886f70d01010c0500")

job, source, *rest = sys.argv[1:]
fields, algorithm, signature = parts(source)
if job == "drop-next-update":
    key, target = rest
    times = [i for i, f in enumerate(fields) if f[0] in (0x17, 0x18)]
    assert len(times) == 2 and times[1] == times[0] + 1, "expected this and next update"
    del fields[times[1]]
    tbs, signature = sign(fields, key)
    write(target, tbs, algorithm, signature)
elif job == "outer-parameters":
    # The outer identifier's NULL parameters made an empty OCTET STRING; the signed part
    # and its signature are untouched.
    (target,) = rest
    assert algorithm == SHA256_RSA, "expected sha256WithRSAEncryption"
    write(target, element(0x30, b"".join(fields)), algorithm[:-2] + b"\x04\x00", signature)
elif job == "inner-algorithm":
    # sha384WithRSAEncryption named inside the signed part, signed with SHA-256 as the
    # outer identifier says.
    key, target = rest
    at = fields.index(SHA256_RSA)
    fields[at] = SHA384_RSA
    tbs, signature = sign(fields, key)
    write(target, tbs, algorithm, signature)
else:
    sys.exit("unknown job " + job)
PY
python3 der_edit.py drop-next-update with-next-update.der "$fixtures/ca.key" no-next-update.crl

# The fixture CA's CRL (ca.crl) with the two signature algorithm identifiers made to differ:
# in the outer identifier's parameters only (alg-parameters.crl, its signature still
# verifying), and in the algorithm the signed part names (alg-inner.crl, signed again).
python3 der_edit.py outer-parameters "$fixtures/ca.crl.der" alg-parameters.crl
python3 der_edit.py inner-algorithm "$fixtures/ca.crl.der" "$fixtures/ca.key" alg-inner.crl
