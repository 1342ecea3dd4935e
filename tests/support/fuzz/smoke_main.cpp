// Runs the fuzz target over its seed corpus and over random mutations of it,
// without the fuzzing engine: a quick check that the target holds.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Runs the fuzz target once on each corpus file as it is, then on copies of randomly picked seeds
// with one to four small edits each. The target's return value is ignored, so a broken target
// shows only by crashing or aborting the process. Exit status 2 means bad usage or an empty
// corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir> [iterations]\n", argv[0]);
        return 2;
    }
    const long iterations = argc > 2 ? std::atol(argv[2]) : 20000;
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (seeds.empty()) return 2;
    for (const auto& s : seeds) LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    // The fixed seed repeats the same mutations from run to run, as long as the directory lists
    // its files in the same order.
    std::mt19937 rng(12345);
    const char tokens[] = "{}[],:\"\\tcnul0-9.eE ";
    for (long i = 0; i < iterations; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // An erase can empty the string, and the size check then stops the edits before `rng() %
        // s.size()` divides by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            const std::size_t at = rng() % s.size();
            switch (rng() % 4) {
                // One is taken off sizeof because it counts the literal's closing NUL.
                case 0: s[at] = tokens[rng() % (sizeof tokens - 1)]; break;
                case 1: s.erase(at, 1 + rng() % 3); break;
                case 2: s.insert(at, 1, tokens[rng() % (sizeof tokens - 1)]); break;
                default: s.insert(at, seeds[rng() % seeds.size()].substr(0, 1 + rng() % 16)); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    std::printf("ran %zu seeds and %ld mutations\n", seeds.size(), iterations);
    return 0;
}
