/*
 * Fills an empty sender in its own copy of the message and turns SMTP failures into the engine's
 * exception.
 */
#include "engine/nfe/NFe.Mail.h"

#include "core/Helper.Excecao.h"
#include "engine/base/EOvraNFeException.h"

void TOvraMail::Enviar(TMensagemEmail aMensagem) {
  if (aMensagem.De.isEmpty()) aMensagem.De = De;
  if (aMensagem.NomeDe.isEmpty()) aMensagem.NomeDe = NomeDe;
  try {
    TMailSmtp::doEnviar(Config, aMensagem);
  } catch (const EVelarix &e) {
    throw EOvraNFeException(e.Mensagem());
  }
}
