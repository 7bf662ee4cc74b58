// tallyvale2csv: exports the accounts, splits and transactions databases of a
// Palm handheld's finance application to delimited text, QIF and GnuCash XML.
#include <cstdio>

#include "app/database_set.h"
#include "app/file_fault.h"
#include "app/settings.h"

int main(int argc, char** argv) {
    app::stopCleanlyWhenAFileShrinks("tallyvale2csv");
    app::Settings settings;
    if (!settings.parse(argc, argv)) {
        // An empty command line gets the usage text; --help and --version
        // have printed theirs already.
        if (!settings.stopped) settings.printUsage();
        return 0;
    }
    bool succeeded;
    {
        app::DatabaseSet set;
        succeeded = set.process(&settings);
        std::puts(succeeded ? "We succeeded in parsing the files.  YIPEEE!!!"
                            : "We failed to parse the files.  DARN IT :(");
        std::fflush(stdout);
    }
    return succeeded ? 0 : 1;
}
