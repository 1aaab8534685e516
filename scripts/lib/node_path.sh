# Sourced by scripts/deps and scripts/test: the Node that runs the page tests.
# The tests (playwright-core, Node's global File) need Node 20 or later. Where the machine's own
# is older (Debian 12 ships 18), scripts/deps installs Node's Linux binaries from the npm registry
# as an ordinary package (node-linux-<arch>) into .tools/node; this puts it first on the PATH.
VESK_NODE_VERSION=22.24.0
VESK_NODE_DIR="$PWD/.tools/node"
if [ -x "$VESK_NODE_DIR/node_modules/.bin/node" ]; then
  PATH="$VESK_NODE_DIR/node_modules/.bin:$PATH"
  export PATH
fi
vesk_node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }
