// File > Create and Edit > Add open their windows.
#include "browser/ui/main_window.h"
#include "editing/ui/add_window.h"
#include "editing/ui/create_window.h"

namespace cvc::editing {

CVC_MAIN_FEATURE(InstallEditingCommands) {
    w.OnTriggered("Menu_Fichier_Creer", [&w] {
        Creer window(w);
        window.exec();
    });
    w.OnTriggered("Menu_Edition_Add", [&w] {
        Ajouter window(w);
        window.exec();
    });
}

}  // namespace cvc::editing
