#!/usr/bin/env bash
# Test fixtures made with the openssl command line, into DIR: a CA (RSA 2048), leaves
# with RSA 2048, RSA 4096 and EC P-256 keys and serials of 1 to 20 bytes (some with a
# DER sign byte), names with repeated and non-ASCII attributes, and a CRL (PEM and DER)
# with every reason code openssl ca writes, and a copy of that CRL which is out of date.
# Besides: a certificate with a negative serial and a CRL listing it, a CRL without a
# revokedCertificates list, one without a next update, a name with attributes the DN
# record has no field for, certificates under the legacy and trusted PEM labels, and a
# certificate and a CRL whose time fields do not parse.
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

# The identifiers alone, for leaves that path validation must accept.
cat > keyid.ext <<'EXT'
authorityKeyIdentifier = keyid
subjectKeyIdentifier = hash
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
leaf signbyte rsa2048.key 0xFF12 "/CN=Sign Byte" keyid.ext
leaf unlisted ec256.key 0x0F "/CN=Unlisted" keyid.ext
leaf negative_serial rsa2048.key -0x1001 "/CN=Negative Serial"
leaf names ec256.key 0x21 "/DC=org/DC=example/C=CN/postalCode=100080/street=1 Main St/serialNumber=SN-42/dnQualifier=q1/CN=Names Straße 张"

# The same certificate under the other labels OpenSSL reads certificates from.
sed 's/ CERTIFICATE-----/ X509 CERTIFICATE-----/' rsa2048.pem > legacy_label.pem
openssl x509 -in rsa2048.pem -addtrust serverAuth -out trusted.pem

# der_length N: the DER length octets of N (below 65536).
der_length() {
  if (($1 < 128)); then printf '\\x%02x' "$1"
  elif (($1 < 256)); then printf '\\x81\\x%02x' "$1"
  else printf '\\x82\\x%02x\\x%02x' $(($1 >> 8)) $(($1 & 255)); fi
}
# bytes FILE OFFSET COUNT: COUNT bytes of FILE from OFFSET.
bytes() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }
# item FILE DEPTH N: "offset header length" of the Nth item at DEPTH, as asn1parse sees it.
item() {
  openssl asn1parse -inform DER -in "$1" |
    awk -v d="d=$2" -v n="$3" '{ split($1, o, ":") } o[2] == d && ++seen == n {
      h = $2; sub("hl=", "", h); l = $0; sub(/.*l= */, "", l); sub(/ .*/, "", l)
      print o[1], h, l; exit }'
}
# pem LABEL FILE: FILE's bytes as a PEM block.
pem() { echo "-----BEGIN $1-----"; base64 -w 64 "$2"; echo "-----END $1-----"; }
# time_item FILE N: "offset header length" of the Nth time (UTCTime or GeneralizedTime).
time_item() {
  openssl asn1parse -inform DER -in "$1" |
    awk -v n="$2" '/ (UTCTIME|GENERALIZEDTIME) / && ++seen == n { split($1, o, ":")
      h = $2; sub("hl=", "", h); l = $0; sub(/.*l= */, "", l); sub(/ .*/, "", l)
      print o[1], h, l; exit }'
}
# bad_month FILE N: the month of the Nth time of FILE made 13.
bad_month() {
  local at header length
  read -r at header length < <(time_item "$1" "$2")
  printf '13' | dd of="$1" bs=1 seek=$((at + header + (length == 13 ? 2 : 4))) conv=notrunc \
    status=none
}

# A certificate whose notAfter is not a valid time: its signature no longer verifies,
# but it parses.
cp rsa2048.der bad_time.der
bad_month bad_time.der 2
pem CERTIFICATE bad_time.der > bad_time.pem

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

# The same list without its nextUpdate: the TBSCertList cut and signed again.
read -r tbs tbs_header tbs_length < <(item ca.crl.der 1 1)
read -r next next_header next_length < <(item ca.crl.der 2 5)
read -r alg alg_header alg_length < <(item ca.crl.der 1 2)
body=$((tbs + tbs_header))
{ bytes ca.crl.der "$body" $((next - body))
  bytes ca.crl.der $((next + next_header + next_length)) $((body + tbs_length - next - next_header - next_length))
} > no_next_update.body
{ printf '\x30'; printf "$(der_length "$(wc -c < no_next_update.body)")"; cat no_next_update.body; } > no_next_update.tbs
openssl dgst -sha256 -sign ca.key -binary -out no_next_update.sig no_next_update.tbs
{ cat no_next_update.tbs; bytes ca.crl.der "$alg" $((alg_header + alg_length))
  printf '\x03'; printf "$(der_length $(($(wc -c < no_next_update.sig) + 1)))"; printf '\x00'
  cat no_next_update.sig; } > no_next_update.content
{ printf '\x30'; printf "$(der_length "$(wc -c < no_next_update.content)")"; cat no_next_update.content; } > no_next_update.crl.der
openssl crl -inform DER -in no_next_update.crl.der -out no_next_update.crl
rm no_next_update.body no_next_update.tbs no_next_update.sig no_next_update.content

# A list without a revokedCertificates item, from an empty database.
mkdir -p crl/empty
: > crl/empty/index.txt
echo 01 > crl/empty/crlnumber
sed 's|\.\./|../../|' crl/ca.cnf > crl/empty/ca.cnf
(cd crl/empty && openssl ca -config ca.cnf -gencrl -out ../../no_entries.crl 2>/dev/null)

# A list of the negative serial, revoked for keyCompromise.
mkdir -p crl/negative
printf 'R\t991231235959Z\t250102030405Z,keyCompromise\t-1001\tunknown\t/CN=Negative Serial\n' \
  > crl/negative/index.txt
echo 01 > crl/negative/crlnumber
cp crl/empty/ca.cnf crl/negative/ca.cnf
(cd crl/negative && openssl ca -config ca.cnf -gencrl -out ../../negative_serial.crl 2>/dev/null)

# The CA's list with its first revocation date in the 13th month.
cp ca.crl.der bad_time.crl.der
bad_month bad_time.crl.der 3
pem "X509 CRL" bad_time.crl.der > bad_time.crl
