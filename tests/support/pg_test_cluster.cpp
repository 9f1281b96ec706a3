// The PostgreSQL cluster a whole test run shares (a CTest fixture): "start FILE" starts one and
// writes its folder to FILE; "stop FILE" stops it and removes the folder and FILE.

#include "PgTestCluster.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const std::string what = argc == 3 ? argv[1] : "";
    if (what != "start" && what != "stop") {
        std::cerr << "usage: pg_test_cluster start|stop FILE\n";
        return 2;
    }
    const std::string file = argv[2];
    try {
        std::string root;
        if (std::ifstream in(file); std::getline(in, root) && !root.empty())
            PgTestCluster::StopAndRemove(root); // a cluster an interrupted run left behind
        std::remove(file.c_str());
        if (what == "stop")
            return 0;
        PgTestCluster cluster;
        std::ofstream(file) << cluster.socketDir() << "\n";
        cluster.detach();
        std::cout << "PostgreSQL test cluster in " << cluster.socketDir() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "pg_test_cluster: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
