// The model probe program: loads the GGUF file named by its argument with
// the local model runner and generates one token. Run in a child process by
// ModelProbe, so that a file that crashes llama.cpp ends only this process.
// Prints the reason of a refusal on one line; exit 0 when the file is good,
// 1 when it was refused, 2 for wrong arguments.

#include <cstdio>
#include <exception>

#include "LlamaRunner.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: MivelaModelProbe MODEL.gguf\n", stderr);
    return 2;
  }
  try {
    mivela::LlamaRunner runner(argv[1], 256, false);
    runner.generate({{"user", "hi"}}, 1, std::nullopt, [] { return false; }, nullptr, 1u);
    std::puts("ok");
    return 0;
  } catch (const std::exception& failure) {
    std::printf("%s\n", failure.what());
    return 1;
  }
}
