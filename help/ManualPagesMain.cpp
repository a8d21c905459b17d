// Writes the manual page of each program, PROGRAM.1, into the folder given.
#include "help/ProgramHelp.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    // Anything other than exactly one argument is a usage error, with exit status 2.
    if (argc != 2) {
        std::cerr << "Usage: kestrin-manual-pages FOLDER\n";
        return 2;
    }
    for (const kestrin::help::ProgramHelp* help : kestrin::help::AllPrograms()) {
        const std::string path = std::string(argv[1]) + "/" + help->Program + ".1";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << kestrin::help::ManualPage(*help);
        // A file that could not be opened or written fails the flush, and the run stops there with
        // status 1.
        if (!out.flush()) {
            std::cerr << "kestrin-manual-pages: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
