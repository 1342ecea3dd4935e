#include "service_main.h"

int main(int argc, char** argv) {
    return kestrova::service::main(argc, argv);
}
