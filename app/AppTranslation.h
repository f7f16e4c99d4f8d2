// Qt's own texts (standard buttons, file dialogs) in Chinese.
#pragma once

class QCoreApplication;
class QTranslator;

// Loads Qt 5's Chinese translation of its base module from Qt's translation folder and installs it
// in the application, which owns it; nullptr when it can't be loaded (Qt's texts then stay English).
QTranslator* installQtTranslations(QCoreApplication* app);
