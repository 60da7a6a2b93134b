# Puts the project's pinned Node and npm (tools/setup.sh installs them) first on PATH.
PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/node_modules/.bin:$PATH"
export PATH
# That Node carries its own certificate authorities; Debian's trusts the system's,
# and so must this one, or a network behind its own authority reaches no registry.
if [ -z "${NODE_EXTRA_CA_CERTS:-}" ] && [ -r /etc/ssl/certs/ca-certificates.crt ]; then
  export NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
fi
