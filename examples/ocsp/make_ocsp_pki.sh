#!/usr/bin/env bash
# Makes the sample PKI of the README's OCSP examples with the openssl command line: a root,
# an intermediate whose CRL is the root's, and two leaves that name no CRL, only an OCSP
# responder (under the reserved example.test names, which resolve nowhere), with the
# answers of that responder as a server would staple them (openssl ocsp answering from
# the intermediate's index, signed by a delegated responder with id-pkix-ocsp-nocheck;
# next update in a hundred years).
#   root.pem, root.crl         the root CA (the trust anchor) and its CRL (DER)
#   intermediate.pem           the intermediate CA
#   leaf.pem, revoked.pem      its leaves; revoked.pem revoked (keyCompromise)
#   leaf.ocsp, revoked.ocsp    the responder's answers for them (DER)
# Only certificates, the CRL and the answers are kept; the keys are thrown away.
# Usage: make_ocsp_pki.sh [OUTDIR]   (default: the folder of this script)
set -euo pipefail

out=$(cd "${1:-$(dirname "$0")}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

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
crlDistributionPoints = URI:http://crl.ostrel-sample.example.test/ocsp-root.crl

[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:http://ocsp.ostrel-sample.example.test/

[responder]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
noCheck = ignored
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[crl]
authorityKeyIdentifier = keyid
CNF
}

ca_config root intermediate
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root/ca.key \
  -out root/ca.pem -days 36500 -sha256 \
  -subj "/C=CN/O=Ostrel Sample/OU=OCSP PKI/CN=Ostrel OCSP Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" 2>/dev/null

ca_config intermediate leaf
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout intermediate/ca.key \
  -out intermediate/ca.csr -subj "/C=CN/O=Ostrel Sample/OU=OCSP PKI/CN=Ostrel OCSP Intermediate CA" \
  2>/dev/null
(cd root && openssl ca -batch -config ca.cnf -in ../intermediate/ca.csr -out ../intermediate/ca.pem \
  -notext -startdate 20250101000000Z -enddate 21250101000000Z 2>/dev/null)

# leaf NAME CN EXTENSIONS: a certificate of the intermediate.
leaf() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" \
    -out "$1.csr" -subj "/C=CN/O=Ostrel Sample/CN=$2" 2>/dev/null
  (cd intermediate && openssl ca -batch -config ca.cnf -extensions "$3" -in "../$1.csr" \
    -out "../$1.pem" -notext -startdate 20250101000000Z -enddate 21241231235959Z 2>/dev/null)
}
leaf leaf ocsp-good leaf
leaf revoked ocsp-revoked leaf
leaf responder "Ostrel OCSP Responder" responder
(cd intermediate && openssl ca -config ca.cnf -revoke ../revoked.pem -crl_reason keyCompromise \
  2>/dev/null)
(cd root && openssl ca -config ca.cnf -gencrl -crldays 36500 -out ../root.crl.pem 2>/dev/null)

for name in leaf revoked; do
  openssl ocsp -issuer intermediate/ca.pem -cert "$name.pem" -no_nonce -reqout "$name.req" \
    2>/dev/null
  openssl ocsp -index intermediate/index.txt -CA intermediate/ca.pem -rsigner responder.pem \
    -rkey responder.key -reqin "$name.req" -respout "$out/$name.ocsp" -ndays 36500 2>/dev/null
done

cp root/ca.pem "$out/root.pem"
cp intermediate/ca.pem "$out/intermediate.pem"
cp leaf.pem revoked.pem "$out/"
openssl crl -in root.crl.pem -outform DER -out "$out/root.crl"
echo "OCSP sample PKI written to $out"
