#!/usr/bin/env bash
# Test fixtures made with the openssl command line, into DIR: a CA (RSA 2048), leaves
# with RSA 2048, RSA 4096 and EC P-256 keys and serials of 1 to 20 bytes (some with a
# DER sign byte), names with repeated and non-ASCII attributes, and a CRL (PEM and DER)
# with every reason code openssl ca writes, and a copy of that CRL which is out of date.
# Usage: make_fixtures.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 36500 -sha256 \
  -subj "/C=CN/O=Fixture CA/CN=Fixture Root" 2>/dev/null

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa2048.key 2>/dev/null
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4096 -out rsa4096.key 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec256.key 2>/dev/null

cat > leaf.ext <<'EXT'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
subjectAltName = DNS:example.com
EXT

# leaf NAME KEY SERIAL SUBJECT [EXTFILE]: a certificate for 100 years signed by the CA.
leaf() {
  openssl req -new -utf8 -key "$2" -subj "$4" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "$3" -days 36500 \
    -sha256 ${5:+-extfile "$5"} -out "$1.pem" 2>/dev/null
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}

leaf rsa2048 rsa2048.key 0x01 "/C=CN/ST=Beijing/L=Haidian/O=Fixture Org/OU=Unit A/OU=Unit B/CN=张三/emailAddress=zhang@example.com/title=Engineer/SN=Zhang/GN=San"
leaf rsa4096 rsa4096.key 0x80 "/C=DE/O=Fixture Org/CN=Grüße 😀"
leaf ec256 ec256.key 0x7F0102030405060708090A0B0C0D0E0F10111213 "/CN=EC Leaf/telephoneNumber=010 1234/pseudonym=Alias" leaf.ext
leaf signbyte rsa2048.key 0xFF12 "/CN=Sign Byte"
leaf unlisted ec256.key 0x0F "/CN=Unlisted"

# The CRL, from a database written directly so that any serial and reason can be listed.
mkdir -p crl
cat > crl/ca.cnf <<'CNF'
[ca]
default_ca = fixture
[fixture]
database = index.txt
certificate = ../ca.pem
private_key = ../ca.key
default_md = sha256
default_crl_days = 36500
crlnumber = crlnumber
unique_subject = no
CNF
echo 01 > crl/crlnumber
{
  printf 'R\t991231235959Z\t250102030405Z,keyCompromise\t01\tunknown\t/CN=a\n'
  printf 'R\t991231235959Z\t250102030405Z,unspecified\t80\tunknown\t/CN=b\n'
  printf 'R\t991231235959Z\t250601120000Z,CACompromise\tFF12\tunknown\t/CN=c\n'
  printf 'R\t991231235959Z\t250601120000Z,affiliationChanged\t7F0102030405060708090A0B0C0D0E0F10111213\tunknown\t/CN=d\n'
  printf 'R\t991231235959Z\t250701000000Z,superseded\t0A\tunknown\t/CN=e\n'
  printf 'R\t991231235959Z\t250701000000Z,cessationOfOperation\t0B\tunknown\t/CN=f\n'
  printf 'R\t991231235959Z\t250701000000Z,certificateHold,holdInstructionReject\t0C\tunknown\t/CN=g\n'
  printf 'R\t991231235959Z\t250701000000Z,removeFromCRL\t0D\tunknown\t/CN=h\n'
  printf 'R\t991231235959Z\t251231235959Z\t0E\tunknown\t/CN=i\n'
  printf 'V\t991231235959Z\t\t0F\tunknown\t/CN=j\n'
} > crl/index.txt
(cd crl && openssl ca -config ca.cnf -gencrl -out ../ca.crl 2>/dev/null)
# The same list, out of date since 2020.
(cd crl && openssl ca -config ca.cnf -gencrl -crl_lastupdate 20200101000000Z \
  -crl_nextupdate 20200201000000Z -out ../stale.crl 2>/dev/null)
openssl crl -in ca.crl -outform DER -out ca.crl.der
