#!/usr/bin/env bash
# Makes the sample server of the README's connect example with the openssl command line: a
# root, an intermediate whose CRL is the root's, and a server certificate for localhost,
# 127.0.0.1 and ::1 with the OCSP answer its server staples (a delegated responder's, next
# update in a hundred years). The server's key is kept (server.key) so that the README's
# test can run `openssl s_server` with it on 127.0.0.1; it is a sample's, of no use
# elsewhere. The other keys are thrown away.
#   root.pem, root.crl            the root CA (the trust anchor) and its CRL (DER)
#   intermediate.pem              the intermediate CA, which the server sends
#   server.pem, server.key        the server's certificate and key
#   server.ocsp                   the answer stapled for it (DER)
# Usage: make_connect_pki.sh [OUTDIR]   (default: the folder of this script)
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
crlDistributionPoints = URI:http://crl.ostrel-sample.example.test/connect-root.crl

[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:::1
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
  -subj "/C=CN/O=Ostrel Sample/OU=Connect PKI/CN=Ostrel Connect Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" 2>/dev/null

ca_config intermediate server
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout intermediate/ca.key \
  -out intermediate/ca.csr \
  -subj "/C=CN/O=Ostrel Sample/OU=Connect PKI/CN=Ostrel Connect Intermediate CA" 2>/dev/null
(cd root && openssl ca -batch -config ca.cnf -in ../intermediate/ca.csr -out ../intermediate/ca.pem \
  -notext -startdate 20250101000000Z -enddate 21250101000000Z 2>/dev/null)

# issue NAME CN EXTENSIONS: a certificate of the intermediate.
issue() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" \
    -out "$1.csr" -subj "/C=CN/O=Ostrel Sample/CN=$2" 2>/dev/null
  (cd intermediate && openssl ca -batch -config ca.cnf -extensions "$3" -in "../$1.csr" \
    -out "../$1.pem" -notext -startdate 20250101000000Z -enddate 21241231235959Z 2>/dev/null)
}
issue server localhost server
issue responder "Ostrel Connect Responder" responder
(cd root && openssl ca -config ca.cnf -gencrl -crldays 36500 -out ../root.crl.pem 2>/dev/null)
openssl ocsp -issuer intermediate/ca.pem -cert server.pem -no_nonce -reqout server.req 2>/dev/null
openssl ocsp -index intermediate/index.txt -CA intermediate/ca.pem -rsigner responder.pem \
  -rkey responder.key -reqin server.req -respout "$out/server.ocsp" -ndays 36500 2>/dev/null

cp root/ca.pem "$out/root.pem"
cp intermediate/ca.pem "$out/intermediate.pem"
cp server.pem server.key "$out/"
openssl crl -in root.crl.pem -outform DER -out "$out/root.crl"
echo "connect sample written to $out"
