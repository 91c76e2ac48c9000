#!/usr/bin/env bash
# Makes the publisher's two code-signing certificates the installer carries (DER, public part
# only): end-entity certificates, not certificate authorities, for code signing. Run once; the
# DER files are committed, the private keys live in a temporary directory that is removed at the
# end and never reach the tree.
#   make-certs.sh [OUTDIR]   (default: this script's directory)
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_cert() {
    local name=$1 subject=$2 days=$3
    cat >"$work/$name.cnf" <<CNF
[req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
$subject
[ext]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
    openssl req -new -x509 -newkey rsa:3072 -nodes -sha256 -days "$days" \
        -config "$work/$name.cnf" -keyout "$work/$name.key" -outform DER -out "$out/$name.der" \
        2>/dev/null
    echo "$name.der: $(stat -c %s "$out/$name.der") bytes"
}

make_cert TolvaneCodeSigning1 "$(printf 'C = SE\nO = Tolvane\nOU = Release Engineering\nCN = Tolvane Code Signing')" 3650
make_cert TolvaneCodeSigning2 "$(printf 'C = SE\nST = Stockholm\nO = Tolvane\nOU = Release Engineering\nCN = Tolvane Code Signing 2')" 3650
