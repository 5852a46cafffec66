// Writes the pictures of the sample notification: for each of the three looks a before and an after JPEG, named as
// examples/notification.json lists them. Usage: cr-make-sample OUTPUT_DIR
#include "examples/SampleImage.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (int look = 0; look < 3; ++look) {
    for (bool after : {false, true}) {
      const std::string path = dir + "/look" + std::to_string(look) + (after ? "-after.jpg" : "-before.jpg");
      if (!writeLookJPEG(path, look, after, 540, 675)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("%s\n", path.c_str());
    }
  }
  return 0;
}
