// The about box: product title, rights notice, firm, web address and software version.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class about : public QDialog {
    Q_OBJECT
  public:
    explicit about(QWidget* parent = nullptr);

  public slots:
    void on_pushButton_clicked();

  private:
    QLabel* label_6;
    QLabel* label_3;
    QLabel* label_5;
    QLabel* label;
    QLabel* label_2;
    QLabel* label_4;
    QPushButton* pushButton;
};
