#!/usr/bin/env bash
# The main job: builds ostrel (default preset) and checks the sample PKI's certificates
# against its CRL: one valid, two revoked (keyCompromise, certificateHold), one expired.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash .ci/install-deps  # what a fresh Debian machine lacks (needs root then)
cmake --preset default > /dev/null
cmake --build --preset default --target ostrel > /dev/null
pki=examples/pki
echo "\$ ostrel verify --crl $pki/ca.crl $pki/valid.pem $pki/revoked.pem $pki/on-hold.pem $pki/expired.pem"
status=0
build/default/tools/ostrel/ostrel verify --crl "$pki/ca.crl" \
  "$pki/valid.pem" "$pki/revoked.pem" "$pki/on-hold.pem" "$pki/expired.pem" || status=$?
echo "(exit status $status: 1 means at least one certificate is invalid or revoked)"
# 1 is the expected answer for this sample; anything else is a failure.
[ "$status" -eq 1 ]
