// The speed of the CRC-32: the form that --verify takes (folded where the
// processor can), the sliced form and the bytewise one over a buffer in
// memory, and FileCrc32 over a file from the page cache, each
// the best of several rounds, in GB/s (10^9 bytes a second).
//
//   crc_speed FILE     (FILE is read once to warm the page cache first)
//
// bench/run builds and runs it; it is no test, and asserts nothing.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fileops/crc32.h"

namespace {

constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

// The best time of kRounds calls of `work`, in seconds.
template <typename Work>
double BestOf(Work work) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    work();
    double spent = Seconds(std::chrono::steady_clock::now() - start);
    if (spent < best) best = spent;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: crc_speed FILE\n");
    return 2;
  }
  std::vector<unsigned char> buffer(256 << 20);
  std::mt19937 random(1);
  for (auto& byte : buffer) byte = static_cast<unsigned char>(random());
  volatile uint32_t sink = 0;

  double fastest = BestOf([&] { sink = Crc32Update(0, buffer.data(), buffer.size()); });
  double sliced = BestOf([&] { sink = Crc32UpdateSliced(0, buffer.data(), buffer.size()); });
  double bytewise = BestOf([&] { sink = Crc32UpdateBytewise(0, buffer.data(), 64 << 20); });
  uint32_t crc = 0;
  int64_t length = 0;
  if (!FileCrc32(argv[1], &crc, &length)) {
    std::fprintf(stderr, "crc_speed: %s cannot be read\n", argv[1]);
    return 1;
  }
  double file = BestOf([&] { FileCrc32(argv[1], &crc, &length); });
  std::printf("| CRC-32 as --verify takes it, 256 MiB in memory | %.2f GB/s |\n",
              static_cast<double>(buffer.size()) / fastest / 1e9);
  std::printf("| CRC-32, sliced by 16, 256 MiB in memory | %.2f GB/s |\n",
              static_cast<double>(buffer.size()) / sliced / 1e9);
  std::printf("| CRC-32, bytewise, 64 MiB in memory | %.2f GB/s |\n",
              static_cast<double>(64 << 20) / bytewise / 1e9);
  std::printf("| FileCrc32, %lld MiB from the page cache | %.2f GB/s |\n",
              static_cast<long long>(length >> 20), static_cast<double>(length) / file / 1e9);
  return 0;
}
