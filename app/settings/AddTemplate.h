// The dialog in which a template gets its name; the name is the line edit's text once it ends.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class Ui_AddTemplate {
  public:
    QLabel* label;
    QLineEdit* lineEdit;
    QPushButton* pushButton;
    QPushButton* pushButton_2;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};

class AddTemplate : public QDialog {
    Q_OBJECT
  public:
    explicit AddTemplate(QWidget* parent = nullptr);
    ~AddTemplate() override;

    void clearLineEdit();
    void setLineEdit(const QString& name);
    QString getTemplateName() const;

  public slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void reject() override;

  private:
    Ui_AddTemplate* ui;
};
