#!/usr/bin/env bash
# Installs the dependencies, builds the product and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
echo "Built:"
find build -maxdepth 3 \( -name 'lib*.so*' -o -name 'velmor-orvella' \) -type f | sort
