// TfrmNfeValidacaoOnline ("VALIDAÇÃO ONLINE"): the validator page of a state tax authority in an
// embedded browser (Qt WebEngine), which gets the selected invoice's unsigned XML in its
// element "txtxml" and a click on "btnvalidar" once the page has loaded. The browser is an
// optional part of the build and needs a screen with a graphics stack: where it cannot start
// (built without it, offscreen or minimal platform) IsNavegadorDisponivel says why, and the
// invoice list offers the page in the system browser instead.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QWebEngineView;

class TfrmNfeValidacaoOnline : public QDialog {
  Q_OBJECT
public:
  // aXML: the text for "txtxml"; aEndereco: the validator page.
  TfrmNfeValidacaoOnline(const QString &aXML, const QString &aEndereco, QWidget *aPai = nullptr);
  ~TfrmNfeValidacaoOnline() override;

  // False (with the reason in Portuguese) when the embedded browser cannot run here.
  static bool IsNavegadorDisponivel(QString *aMotivo = nullptr);

  QLabel *lblStatus = nullptr;
  QWebEngineView *wbNavegador = nullptr;

  // What the page answered to the fill-in script ("ok", "sem txtxml" ...), empty before.
  QString ResultadoScript() const { return fResultado; }
  // Tests: runs once the script has run on the loaded page.
  static std::function<void(TfrmNfeValidacaoOnline &)> AoPreencher;

private:
  void doAoCarregar(bool aOk);
  void doAlternaTamanho();
  QString fXML;
  QString fResultado;
  bool fPreenchido = false;
  QRect fGeometriaNormal;
};
