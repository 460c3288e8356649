// The engine's mail component: what the invoice list hands a document's e-mail to. It sends
// through the program's SMTP sender (core/Mail.Smtp) with the settings and sender it is given;
// a subclass may send some other way. The engine holds it by pointer (TOvraNFe::SetMail) and
// never owns it.
#pragma once

#include "core/Mail.Smtp.h"

#include <QString>

class TOvraMail {
public:
  virtual ~TOvraMail() = default;

  TConfigEnvioSmtp Config;
  QString De, NomeDe;

  // Sends aMensagem; an empty sender takes De/NomeDe. A failure raises the engine exception
  // with the sender's text.
  virtual void Enviar(TMensagemEmail aMensagem);
};
