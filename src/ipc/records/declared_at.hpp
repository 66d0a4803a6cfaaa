// Where a record's field table is declared, as "file:line:column", for its typed description.
#pragma once

#define TAMRIX_IPC_STRINGIFY_(x) #x
#define TAMRIX_IPC_STRINGIFY(x) TAMRIX_IPC_STRINGIFY_(x)
#define TAMRIX_IPC_DECLARED_AT(file) file ":" TAMRIX_IPC_STRINGIFY(__LINE__) ":1"
