// The engine's exception: a Portuguese message, raised by every engine module with the
// texts the user is to read. The engine log sees "ERRO: " + text before it is raised.
#pragma once

#include <QString>
#include <stdexcept>

class EOvraNFeException : public std::runtime_error {
public:
  explicit EOvraNFeException(const QString &aMensagem)
      : std::runtime_error(aMensagem.toStdString()), fMensagem(aMensagem) {}
  const QString &Mensagem() const noexcept { return fMensagem; }

private:
  QString fMensagem;
};
