// Writes the starting corpus of the connection-format fuzz target into a
// folder: a whole session of client messages, answers of every query, and
// lines that the server refuses.
//
//   protocol_fuzz_seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Creates the folder named by its one argument and writes a file there for each name and text in a
// fixed table. A wrong argument count returns 2 before the disk is touched. The first file whose
// stream reports an error returns 1 and leaves the earlier files in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: protocol_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  // Makes missing parent folders as well and accepts a folder that already exists, so the program
  // can be run again. A failure throws, and nothing here catches it.
  std::filesystem::create_directories(folder);
  // Messages are separated by line breaks inside one text. The first answer ends in "\r\n", and
  // the last refused line is an object cut off before its closing brace, with no line break after
  // it.
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"session.txt",
       "{\"type\":\"hello\",\"id\":1,\"bundleIdentifier\":\"org.example.editor\"}\n"
       "{\"type\":\"activate\",\"id\":2}\n"
       "{\"type\":\"key\",\"id\":3,\"event\":\"keyDown\",\"keyCode\":45,\"modifierFlags\":0,\"characters\":\"n\"}\n"
       "{\"type\":\"key\",\"id\":4,\"event\":\"flagsChanged\",\"keyCode\":56,\"modifierFlags\":131072}\n"
       "{\"type\":\"inputText\",\"id\":5,\"text\":\"\xC3\xA9\"}\n"
       "{\"type\":\"menu\",\"id\":6}\n{\"type\":\"menu\",\"id\":7,\"action\":\"quitService\"}\n"
       "{\"type\":\"commitComposition\",\"id\":8}\n{\"type\":\"deactivate\",\"id\":9}\n"},
      {"answers.txt",
       "{\"type\":\"answer\",\"id\":1,\"range\":{\"location\":3,\"length\":0}}\r\n"
       "{\"type\":\"answer\",\"id\":2,\"range\":{\"location\":null,\"length\":0}}\n"
       "{\"type\":\"answer\",\"id\":3,\"length\":12}\n{\"type\":\"answer\",\"id\":4,\"text\":null}\n"
       "{\"type\":\"answer\",\"id\":5,\"rect\":{\"x\":1.5,\"y\":2,\"width\":0,\"height\":16}}\n"
       "{\"type\":\"answer\",\"id\":6,\"bundleIdentifier\":\"org.example\"}\n"
       "{\"type\":\"answer\",\"id\":7,\"attributes\":[{\"location\":0,\"length\":2,\"underline\":2,\"color\":\"red\"}]}\n"
       "{\"type\":\"answer\",\"id\":8,\"items\":[{\"title\":\"a\",\"action\":\"b\"},{\"separator\":true}]}\n"
       "{\"type\":\"answer\",\"id\":9,\"items\":[{\"separator\":1.5,\"title\":\"a\",\"action\":\"b\"}]}\n"},
      {"refused.txt",
       "\n   \n[1,2]\n{\"type\":\"key\",\"id\":1,\"event\":\"keyDown\",\"keyCode\":65536,\"modifierFlags\":0}\n"
       "{\"type\":\"menu\",\"id\":2,\"x\":[[[[[[[[[[]]]]]]]]]]}\n{\"type\":\"x\",\"id\":-1}\nnot json\n{\"type\":\"hello\""},
  };
  for (const auto& [name, text] : seeds) {
    // Binary mode keeps the line endings exactly as written in the table. Opening also empties an
    // existing file of that name.
    std::ofstream out(folder / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // A failed open leaves the stream in a failed state that the write does not clear, so this one
    // test covers both.
    if (!out) return 1;
  }
  return 0;
}
