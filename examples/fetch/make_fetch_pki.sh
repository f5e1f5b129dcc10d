#!/usr/bin/env bash
# Makes the sample PKI of the README's fetch examples with the openssl command line. Its
# certificates name where their CRLs and issuer are published, under the reserved
# example.test names, which resolve nowhere: the examples reach them through a proxy (the
# test server, tests/tools/fetch_server.py --dir, serving this folder's files by name).
#   root.pem          the root CA (the trust anchor)
#   leaf.pem          a leaf issued by the intermediate: its CRL at
#                     http://crl.ostrel-sample.example.test/intermediate.crl, its issuer at
#                     http://ca.ostrel-sample.example.test/intermediate.p7c
#   intermediate.p7c  the intermediate CA (a certs-only PKCS#7), whose own CRL is at
#                     http://crl.ostrel-sample.example.test/root.crl
#   intermediate.crl, root.crl   the two CAs' CRLs (DER), each listing nothing
# Only certificates and CRLs are kept; the keys are thrown away.
# Usage: make_fetch_pki.sh [OUTDIR]   (default: the folder of this script)
set -euo pipefail

out=$(cd "${1:-$(dirname "$0")}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
base=http://crl.ostrel-sample.example.test

# ca_config NAME EXTENSIONS: an openssl ca configuration for the CA in folder NAME.
ca_config() {
  mkdir -p "$1/newcerts"
  : > "$1/index.txt"
  echo 1000 > "$1/serial"
  echo 1000 > "$1/crlnumber"
  cat > "$1/ca.cnf" <<CNF
[ca]
default_ca = sample

[sample]
dir = .
database = ./index.txt
new_certs_dir = ./newcerts
serial = ./serial
crlnumber = ./crlnumber
certificate = ./ca.pem
private_key = ./ca.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
x509_extensions = $2
crl_extensions = crl

[anything]
countryName = optional
organizationName = optional
organizationalUnitName = optional
commonName = supplied

[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:$base/root.crl

[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
crlDistributionPoints = URI:$base/intermediate.crl
authorityInfoAccess = caIssuers;URI:http://ca.ostrel-sample.example.test/intermediate.p7c

[crl]
authorityKeyIdentifier = keyid
CNF
}

ca_config root intermediate
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root/ca.key \
  -out root/ca.pem -days 36500 -sha256 \
  -subj "/C=CN/O=Ostrel Sample/OU=Fetch PKI/CN=Ostrel Fetch Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" 2>/dev/null

ca_config intermediate leaf
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout intermediate/ca.key \
  -out intermediate/ca.csr -subj "/C=CN/O=Ostrel Sample/OU=Fetch PKI/CN=Ostrel Fetch Intermediate CA" \
  2>/dev/null
(cd root && openssl ca -batch -config ca.cnf -in ../intermediate/ca.csr -out ../intermediate/ca.pem \
  -notext -startdate 20250101000000Z -enddate 21250101000000Z 2>/dev/null)

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout leaf.key \
  -out leaf.csr -subj "/C=CN/O=Ostrel Sample/CN=fetched" 2>/dev/null
(cd intermediate && openssl ca -batch -config ca.cnf -in ../leaf.csr -out ../leaf.pem -notext \
  -startdate 20250101000000Z -enddate 21241231235959Z 2>/dev/null)

(cd intermediate && openssl ca -config ca.cnf -gencrl -crldays 36500 -out ../intermediate.crl.pem \
  2>/dev/null)
(cd root && openssl ca -config ca.cnf -gencrl -crldays 36500 -out ../root.crl.pem 2>/dev/null)

cp root/ca.pem "$out/root.pem"
cp leaf.pem "$out/leaf.pem"
openssl crl2pkcs7 -nocrl -certfile intermediate/ca.pem -outform DER -out "$out/intermediate.p7c"
openssl crl -in intermediate.crl.pem -outform DER -out "$out/intermediate.crl"
openssl crl -in root.crl.pem -outform DER -out "$out/root.crl"
echo "fetch sample PKI written to $out"
