#!/bin/sh
# Regenerates the self-signed certificate of the update-check tests' loopback
# HTTPS server (127.0.0.1), valid from 2000 to 2126 so that no machine's clock
# makes the tests fail.
set -e
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/index.txt"
cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = loopback
[loopback]
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = any
x509_extensions = ext
copy_extensions = none
[any]
commonName = supplied
[ext]
basicConstraints = critical, CA:TRUE
subjectAltName = IP:127.0.0.1
keyUsage = digitalSignature, keyEncipherment, keyCertSign
extendedKeyUsage = serverAuth
CNF
echo 01 > "$work/serial"
openssl req -new -newkey rsa:2048 -nodes -keyout loopback_key.pem -subj "/CN=127.0.0.1" -out "$work/req.pem"
openssl ca -batch -selfsign -config "$work/ca.cnf" -keyfile loopback_key.pem -in "$work/req.pem" \
  -startdate 20000101000000Z -enddate 21260101000000Z -notext -out loopback_cert.pem
