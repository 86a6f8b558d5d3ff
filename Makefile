# The everyday commands. Each installs what is missing first (scripts/install-deps).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
FUZZ_SEGUNDOS ?= 120
FUZZ_CURTO_SEGUNDOS ?= 20

.PHONY: all deps build run test test-default test-asan test-tsan test-windows test-release windows release \
        fuzz fuzz-build fuzz-curto bench screenshots format check-format clean

# The signing inputs of "make release", given as make variables or in the environment; exported,
# so the password reaches scripts/release through its environment, not a command line.
export ASSINATURA_PFX ASSINATURA_SENHA MINISIGN_CHAVE ASSINATURA_CARIMBO

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j$(JOBS)

# Starts the desktop program; without deployment settings, against the bundled demo servers.
# Builds only the two programs the demo runs, not the test programs.
run: deps
	cmake --preset default
	cmake --build --preset default -j$(JOBS) --target atualizador atualizador-cli
	scripts/demo

# Every test: the format check first, then a short fuzz run, the normal build, the Windows build
# under Wine, the release and its packages installed (Wine, apt), the AddressSanitizer +
# UndefinedBehaviorSanitizer build and the threaded code under ThreadSanitizer. The builds treat
# warnings as errors.
test: deps
	$(MAKE) --no-print-directory check-format
	$(MAKE) --no-print-directory fuzz-curto test-default test-windows test-release test-asan test-tsan

test-default:
	cmake --preset default
	cmake --build --preset default -j$(JOBS)
	JOBS=$(JOBS) ctest --preset default

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS)
	ctest --preset asan

test-tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j$(JOBS)
	ctest --preset tsan

# atualizador.exe and atualizador-cli.exe for Windows (mingw-w64), one path a line, the CLI last.
windows: deps
	@JOBS=$(JOBS) scripts/compilar-windows

# The Windows test programs and the end-to-end run under Wine, in a prefix made anew; the
# end-to-end run compares with the Linux atualizador-cli.
test-windows:
	cmake --preset default
	cmake --build --preset default --target atualizador-cli -j$(JOBS)
	JOBS=$(JOBS) scripts/compilar-windows --testes
	ctest --preset windows

# dist/: the MSI, the zip and the .deb of this version, SHA256SUMS (and its minisign signature);
# signed with ASSINATURA_PFX/ASSINATURA_SENHA and MINISIGN_CHAVE when given (scripts/release).
release: deps
	@JOBS=$(JOBS) scripts/release

# scripts/release with a throwaway certificate and key into a temporary folder, every signature
# verified, the MSI installed, upgraded, refused and removed under Wine in a prefix made anew,
# the .deb installed and purged with apt-get. After test-windows (its window driver).
test-release:
	cmake --build --preset windows --target condutor_janelas -j$(JOBS)
	JOBS=$(JOBS) python3 tests/release/testar_release.py \
	  --condutor build/windows/tests/windows/condutor_janelas.exe

fuzz-build:
	cmake --preset fuzz
	cmake --build --preset fuzz -j$(JOBS)

fuzz: deps fuzz-build
	scripts/fuzz $(FUZZ_SEGUNDOS)

fuzz-curto: fuzz-build
	scripts/fuzz $(FUZZ_CURTO_SEGUNDOS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j$(JOBS)
	scripts/bench

screenshots: build
	scripts/screenshots

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
