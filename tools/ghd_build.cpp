// Compiles a word list (one word a line, Windows-1252) into a GHD word graph
// image for the spam-scoring library.
//   ghd_build <words.txt> <out.ghd>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "zuzidudo/block_dawg.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ghd_build <words.txt> <out.ghd>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "ghd_build: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    TBlock b = BlockFromString(line);
    BlockTrim(b);
    if (!BlockIsEmpty(b)) words.push_back(BlockToString(b));
  }
  std::string image;
  try {
    image = BuildGhdImage(words);
  } catch (const std::exception& e) {
    std::cerr << "ghd_build: " << e.what() << "\n";
    return 1;
  }
  // Write beside the target, then rename, so a failed run keeps the old file.
  const std::string temp = std::string(argv[2]) + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      std::cerr << "ghd_build: cannot write " << argv[2] << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), argv[2]) != 0) {
    std::remove(temp.c_str());
    std::cerr << "ghd_build: cannot write " << argv[2] << "\n";
    return 1;
  }
  TBlockDawg dawg;
  const uint32_t count = dawg.LoadImage(BlockFromString(image));
  std::cout << argv[2] << ": " << count << " words, " << dawg.NodeCount() << " nodes, " << image.size() << " bytes\n";
  return 0;
}
