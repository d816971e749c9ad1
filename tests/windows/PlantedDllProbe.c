/* The control for the planted DLLs: a program that imports odbc32 and
   msimg32 by name, as Tolvex.exe once did. Run beside the planted copies,
   it must load them, or the test could not see a planted DLL at all. */
#include <windows.h>
#include <sql.h>

int main(void) {
    SQLHANDLE environment = SQL_NULL_HANDLE;
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, 0};
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
    AlphaBlend(NULL, 0, 0, 0, 0, NULL, 0, 0, 0, 0, blend);
    return 0;
}
