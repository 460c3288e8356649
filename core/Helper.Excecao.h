// The program's exception: a Portuguese message, with bracketed context prefixes that
// stack from inner to outer ("[ERRO AO CONSULTAR EMPRESA] \r\n" + inner text).
// Window handlers catch it and show the text in the "ERRO" alert.
#pragma once

#include <QString>
#include <stdexcept>

class EVelarix : public std::runtime_error {
public:
  explicit EVelarix(const QString &aMensagem)
      : std::runtime_error(aMensagem.toStdString()), fMensagem(aMensagem) {}
  const QString &Mensagem() const noexcept { return fMensagem; }

  // Raises a new exception whose text is aPrefixo followed by the text of the one caught.
  [[noreturn]] static void doRelancaComPrefixo(const QString &aPrefixo, const std::exception &e);

private:
  QString fMensagem;
};

// Stops an action after the user has been told already (for example the inactive-company
// guard, which shows its own alert first). Window handlers catch it before EVelarix and
// show nothing; MensagemDaExcecao gives an empty text for it.
class EAbortSilencioso : public std::exception {
public:
  const char *what() const noexcept override { return "Operação interrompida."; }
};

inline bool IsAbortSilencioso(const std::exception &e) {
  return dynamic_cast<const EAbortSilencioso *>(&e) != nullptr;
}

// The text of any caught exception, as the user is to read it (empty for EAbortSilencioso).
QString MensagemDaExcecao(const std::exception &e);
