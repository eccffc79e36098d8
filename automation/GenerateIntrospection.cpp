// Writes the automation object's introspection document, made from the dispatch tables, to the
// file named by the one argument: the build installs it as the object's interface description.
#include <cstdio>
#include <fstream>

#include "automation/AutomationIntrospection.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.xml\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << zentrel::automation::introspectionDocument();
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
