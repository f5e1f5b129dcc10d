#!/usr/bin/env bash
# The main job: builds ostrel (default preset) and verifies the sample PKI's leaves under
# its root CA, through the intermediate CA, with both CAs' CRLs: one valid, two revoked
# (keyCompromise, certificateHold), one expired. Then the same leaf with a forged CRL in
# place of the intermediate's: refused, so the leaf's status is unknown.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash .ci/install-deps  # what a fresh Debian machine lacks (needs root then)
cmake --preset default > /dev/null
cmake --build --preset default --target ostrel > /dev/null
ostrel=build/default/tools/ostrel/ostrel
pki=examples/pki
trust="--ca $pki/root.pem --untrusted $pki/intermediate.pem --crl $pki/root.crl"

echo "\$ ostrel verify $trust --crl $pki/intermediate.crl $pki/valid.pem $pki/revoked.pem $pki/on-hold.pem $pki/expired.pem"
status=0
# shellcheck disable=SC2086  # $trust is a list of options
$ostrel verify $trust --crl "$pki/intermediate.crl" \
  "$pki/valid.pem" "$pki/revoked.pem" "$pki/on-hold.pem" "$pki/expired.pem" || status=$?
echo "(exit status $status: 1 means at least one certificate is invalid, revoked or unknown)"
# 1 is the expected answer for this sample; anything else is a failure.
[ "$status" -eq 1 ]

echo
echo "\$ ostrel verify $trust --crl $pki/forged.crl $pki/revoked.pem"
forged=0
# shellcheck disable=SC2086
$ostrel verify $trust --crl "$pki/forged.crl" "$pki/revoked.pem" || forged=$?
echo "(exit status $forged: the forged CRL is refused, so the status is unknown, not OK)"
[ "$forged" -eq 1 ]
