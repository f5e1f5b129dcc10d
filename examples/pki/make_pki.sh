#!/usr/bin/env bash
# Makes the sample PKI in this folder with the openssl command line: a CA, a valid leaf,
# a revoked leaf (keyCompromise), a leaf on hold (certificateHold), an expired leaf and
# the CA's CRL. Only certificates and the CRL are kept; the keys are thrown away.
# Usage: make_pki.sh [OUTDIR]   (default: the folder of this script)
set -euo pipefail

out=$(cd "${1:-$(dirname "$0")}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir newcerts
: > index.txt
echo 1000 > serial
echo 1000 > crlnumber
cat > ca.cnf <<'CNF'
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
x509_extensions = leaf
crl_extensions = crl

[anything]
commonName = supplied
countryName = optional
organizationName = optional
organizationalUnitName = optional

[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[crl]
authorityKeyIdentifier = keyid
CNF

# The CA: valid for 100 years, so the samples stay true.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 36500 -sha256 \
  -subj "/C=CN/O=Ostrel Sample/OU=Sample PKI/CN=Ostrel Sample CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null

# issue NAME START END: a leaf signed by the CA, valid from START to END (YYYYMMDDHHMMSSZ).
issue() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" \
    -out "$1.csr" -subj "/C=CN/O=Ostrel Sample/CN=$1" 2>/dev/null
  openssl ca -batch -config ca.cnf -in "$1.csr" -out "$1.pem" -notext \
    -startdate "$2" -enddate "$3" 2>/dev/null
}

issue valid 20250101000000Z 21241231235959Z
issue revoked 20250101000000Z 21241231235959Z
issue on-hold 20250101000000Z 21241231235959Z
issue expired 20200101000000Z 20210101000000Z

openssl ca -config ca.cnf -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null
openssl ca -config ca.cnf -revoke on-hold.pem -crl_hold holdInstructionReject 2>/dev/null
openssl ca -config ca.cnf -gencrl -crldays 36500 -out ca.crl 2>/dev/null

for name in ca valid revoked on-hold expired; do
  cp "$name.pem" "$out/$name.pem"
done
cp ca.crl "$out/ca.crl"
echo "sample PKI written to $out"
