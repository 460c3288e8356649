// TfrmConfiguracao: "CONFIGURAÇÕES DO SISTEMA". Edits the database connection and the
// behaviour switches of the settings file, tests a connection with the values typed
// (before saving, on a connection of its own: the program's stays as it is), records the
// running version in the version log and opens the update window. The password is
// written encrypted.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

class TfrmConfiguracao : public QDialog {
  Q_OBJECT
public:
  explicit TfrmConfiguracao(QWidget *aPai = nullptr);

  void doCarregaParametros();
  void doGravarParametros();
  // True when a connection with the typed values opens.
  bool doTestarConexao();
  void doGravarVersaoAtual();
  void doAbreAtualizacoes();

  QLineEdit *edtServidor, *edtBanco, *edtUsuario, *edtSenha;
  // The SEFAZ endpoint table and the extra trusted CA ("PARAMETROS"; empty: the defaults).
  QLineEdit *edtArquivoServicos, *edtArquivoCA;
  QSpinBox *edtPorta;
  QCheckBox *ckbExibeDashboard, *ckbLogSQL, *ckbGravaLogEnvioParametros,
      *ckbExigeResponsavelTecnico, *ckbModoSincrono, *ckbReformaTributaria;
  // DANFE: the means of payment in a block of its own when the document has no fatura.
  QCheckBox *ckbDanfeQuadroPagamento = nullptr;

protected:
  void mousePressEvent(QMouseEvent *aEvento) override;
  void mouseMoveEvent(QMouseEvent *aEvento) override;

private:
  QPoint fArraste;
  bool fArrastando = false;
};
