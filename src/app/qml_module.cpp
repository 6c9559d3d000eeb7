/*
 * Calls the generated registration function, so the linker keeps the module's types.
 */
#include "qml_module.h"

extern void qml_register_types_Quorvel();

void registerQuorvelQmlModule()
{
    qml_register_types_Quorvel();
}
