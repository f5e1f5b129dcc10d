#!/usr/bin/env bash
# Makes the sample PKI in this folder with the openssl command line:
#   root.pem          the root CA (the trust anchor), and root.crl, its CRL
#   intermediate.pem  an intermediate CA under the root, and intermediate.crl, its CRL
#   valid.pem, revoked.pem (keyCompromise), on-hold.pem (certificateHold), expired.pem
#                     leaves issued by the intermediate
#   forged.crl        a CRL under the intermediate's name (and key identifier), listing
#                     nothing, signed with a throwaway key: what verify must refuse
# Only certificates and CRLs are kept; the keys are thrown away.
# Usage: make_pki.sh [OUTDIR]   (default: the folder of this script)
set -euo pipefail

out=$(cd "${1:-$(dirname "$0")}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ca_config NAME POLICY_EXTENSIONS: an openssl ca configuration for the CA in folder NAME.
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

[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth, emailProtection
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[crl]
authorityKeyIdentifier = keyid
CNF
}

# The root CA: valid for 100 years, so the samples stay true.
ca_config root intermediate
openssl req -x509 -newkey rsa:2048 -nodes -keyout root/ca.key -out root/ca.pem -days 36500 \
  -sha256 -subj "/C=CN/O=Ostrel Sample/OU=Sample PKI/CN=Ostrel Sample Root CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash" 2>/dev/null

# The intermediate CA, issued by the root.
ca_config intermediate leaf
openssl req -new -newkey rsa:2048 -nodes -keyout intermediate/ca.key -out intermediate/ca.csr \
  -subj "/C=CN/O=Ostrel Sample/OU=Sample PKI/CN=Ostrel Sample Intermediate CA" 2>/dev/null
(cd root && openssl ca -batch -config ca.cnf -in ../intermediate/ca.csr -out ../intermediate/ca.pem \
  -notext -startdate 20250101000000Z -enddate 21250101000000Z 2>/dev/null)

# issue NAME START END: a leaf signed by the intermediate, valid from START to END.
issue() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" \
    -out "$1.csr" -subj "/C=CN/O=Ostrel Sample/CN=$1" 2>/dev/null
  (cd intermediate && openssl ca -batch -config ca.cnf -in "../$1.csr" -out "../$1.pem" -notext \
    -startdate "$2" -enddate "$3" 2>/dev/null)
}

issue valid 20250101000000Z 21241231235959Z
issue revoked 20250101000000Z 21241231235959Z
issue on-hold 20250101000000Z 21241231235959Z
issue expired 20200101000000Z 20210101000000Z

(cd intermediate && openssl ca -config ca.cnf -revoke ../revoked.pem -crl_reason keyCompromise \
  2>/dev/null)
(cd intermediate && openssl ca -config ca.cnf -revoke ../on-hold.pem \
  -crl_hold holdInstructionReject 2>/dev/null)
(cd intermediate && openssl ca -config ca.cnf -gencrl -crldays 36500 -out ../intermediate.crl \
  2>/dev/null)
(cd root && openssl ca -config ca.cnf -gencrl -crldays 36500 -out ../root.crl 2>/dev/null)

# The forgery: a throwaway key in a certificate with the intermediate's name and key
# identifier, so that the CRL it signs names the intermediate in both.
key_id=$(openssl x509 -in intermediate/ca.pem -noout -ext subjectKeyIdentifier | tail -n 1 |
  tr -d ' ')
ca_config forger leaf
openssl req -x509 -newkey rsa:2048 -nodes -keyout forger/ca.key -out forger/ca.pem -days 36500 \
  -sha256 -subj "/C=CN/O=Ostrel Sample/OU=Sample PKI/CN=Ostrel Sample Intermediate CA" \
  -addext "subjectKeyIdentifier=$key_id" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
(cd forger && openssl ca -config ca.cnf -gencrl -crldays 36500 -out ../forged.crl 2>/dev/null)

cp root/ca.pem "$out/root.pem"
cp intermediate/ca.pem "$out/intermediate.pem"
for name in valid revoked on-hold expired; do
  cp "$name.pem" "$out/$name.pem"
done
cp root.crl intermediate.crl forged.crl "$out/"
echo "sample PKI written to $out"
