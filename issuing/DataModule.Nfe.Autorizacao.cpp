// Authorization of one stored invoice and every outcome turned into a recorded status and one
// dialog; the queries that settle an uncertain outcome; the service-status query.
//
// No authorization is ever lost: the access key, its numeric code and the signed XML are stored
// with the invoice before the first byte is sent, and "Autorizar" on an invoice that already
// has a key first asks SEFAZ about that key. A crash between the send and the answer therefore
// never leads to a second key or a second number for the same sale.
#include "issuing/DataModule.Nfe.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Sinais.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "engine/base/EOvraNFeException.h"
#include "issuing/Controle.Nfe.h"

#include <QFile>
#include <QLocale>

namespace {
const QString kDicaConsulta =
    QStringLiteral("CLIQUE NO BOTÃO \"AUTORIZAR\" OU \"OUTRAS AÇÕES > Consultar NF-e na SEFAZ\"");

bool IsAutorizada(int c) {
  return c == 100 || c == 150;
}
bool IsDenegada(int c) {
  return c == 110 || c == 301 || c == 302 || c == 303;
}
QString TextoDenegacao(int c) {
  switch (c) {
  case 110:
    return QStringLiteral("110 - Nota fiscal denegada");
  case 301:
    return QStringLiteral("301 - Irregularidade fiscal do emitente");
  case 302:
    return QStringLiteral("302 - Irregularidade fiscal do destinatário");
  case 303:
    return QStringLiteral("303 - Destinatário não habilitado a operar na UF");
  default:
    return QString::number(c);
  }
}
QString Ambiente(const NotaFiscal &n) {
  return n.NFe().Ide.tpAmb == taProducao ? QStringLiteral("P") : QStringLiteral("H");
}
// How long "Autorizar" waits for the send another operator started on the same invoice.
constexpr int kEsperaEnvioOutroMs = 180000;

bool IsArquivoComProtocolo(const QString &aCaminho, const QString &aProtocolo) {
  QFile f(aCaminho);
  if (aCaminho.isEmpty() || !f.open(QIODevice::ReadOnly)) return false;
  return f.read(8 * 1024 * 1024).contains("<nProt>" + aProtocolo.trimmed().toUtf8() + "</nProt>");
}
} // namespace

QString TdmNFe::doClassificaFalhaEnvio(const QString &aMensagem) {
  const QString m = aMensagem;
  const QString alta = QLocale().toUpper(m);
  for (const char *codigo : {"12002", "12029", "12007", "10060", "10054", "TIMEOUT"})
    if (m.contains(QLatin1String(codigo))) return QStringLiteral("doTrataErroTimeout");
  if (alta.contains(QStringLiteral("ERRO NAO CATALOGADO"))) return QStringLiteral("doTrataErroTimeout");
  if (alta.contains(QStringLiteral("LOTE EM PROCESSAMENTO")))
    return QStringLiteral("doTrataNFeEmProcessamento");
  if (alta.contains(QStringLiteral("CONSUMO INDEVIDO")))
    return QStringLiteral("doTrataErroConsumoIndevido");
  if (alta.contains(QStringLiteral("DUPLICIDADE"))) return QStringLiteral("doTrataErroDuplicidade");
  if (alta.contains(QStringLiteral("PARALISADO")))
    return QStringLiteral("doTrataErroServicoParalisado");
  if (alta.contains(QStringLiteral("ACCESS IS DENIED")) ||
      alta.contains(QStringLiteral("ERRO AO OBTER")))
    return QStringLiteral("doTrataErroGeneridoSefaz");
  if (alta.contains(QStringLiteral("ERRO INTERNO: 0")) && alta.contains(QStringLiteral("ERRO HTTP: 500")))
    return QStringLiteral("doTrataErroInternoSefaz");
  if (m.contains(QStringLiteral("12030")) || m.contains(QStringLiteral("10091")))
    return QStringLiteral("doTrataErroNaoEnviada");
  return QStringLiteral("doTrataErroGenerico");
}

// ------------------------------------------------------------------------------ recording

// Records the status letter with the protocol data of the invoice in the engine's list (or of
// the last query when the list has none), on the invoice's own row.
void TdmNFe::doGravarStatusNota(const QString &aLetra, int aCStat) {
  NotaFiscal &n = *fNotaF;
  const TProcNFe &p = n.NFe().ProcNFe;
  const TNFeConsulta &c = OvraNFe.WebServices.Consulta;
  const bool temProc = !p.nProt.isEmpty();
  TServiceNfe::doGravarStatus(aLetra, n.NFe().Ide.nNF, temProc ? p.xMotivo : c.XMotivo, aCStat,
                              n.XMLOriginal(),
                              temProc ? p.dhRecbto.ToDateTime() : c.DhRecbto,
                              temProc ? p.nProt : c.Protocolo,
                              p.chNFe.isEmpty() ? n.NumID() : p.chNFe, Ambiente(n),
                              n.NFe().Ide.serie);
}

void TdmNFe::doGravarLetraNota(const QString &aLetra) {
  NotaFiscal &n = *fNotaF;
  TServiceNfe::doGravaXMLNFe(n.NFe().Ide.nNF, n.NFe().Ide.serie, n.XMLOriginal(), aLetra,
                             Ambiente(n));
}

// ------------------------------------------------------------------------------ handlers

void TdmNFe::doTrataNFeAutorizada(int aCStat) {
  doGravarStatusNota(QStringLiteral("E"), aCStat);
  const TIde &ide = fNotaF->NFe().Ide;
  doDialogoSucesso(
      aCStat == 150 ? QStringLiteral("AUTORIZADA COM DATA DE EMISSÃO ATRASADA !")
                    : QStringLiteral("AUTORIZADA COM SUCESSO !"),
      // Six digits, as the list, the e-mail and the clone dialogs show it.
      QStringLiteral("NF-e Nº %1 Autorizada com sucesso !").arg(ide.nNF, 6, 10, QLatin1Char('0')));
  if (!cdsEmissor->IsVazia() &&
      cdsEmissor->FieldByName(QStringLiteral("EMAIL_AUTOMATICO"))->AsInteger() == 1 &&
      EnviarEmailAutomatico) {
    try {
      const QString email =
          cdsCliente->IsVazia() ? QString() : cdsCliente->FieldByName(QStringLiteral("EMAIL"))->AsString();
      EnviarEmailAutomatico(ide.nNF, ide.serie,
                            cdsEmissor->FieldByName(QStringLiteral("WS_TIPO_AMBIENTE"))->AsString(),
                            email);
    } catch (const std::exception &e) {
      doTrataErroGenerico(MensagemDaExcecao(e));
    }
  }
}

void TdmNFe::doTrataNFeDenegada(int aCStat) {
  const TIde &ide = fNotaF->NFe().Ide;
  doDialogoPerigo(QStringLiteral("[DENEGADA] - IRREGULARIDADE NA NF-E"),
                  QStringLiteral("NÚMERO: %1\r\nSÉRIE: %2\r\nDATA: %3\r\nMOTIVO: %4")
                      .arg(ide.nNF)
                      .arg(ide.serie)
                      .arg(ide.dEmi.Data().toString(QStringLiteral("dd/MM/yyyy")),
                           TextoDenegacao(aCStat)));
  doGravarStatusNota(QStringLiteral("D"), aCStat);
}

void TdmNFe::doTrataNFeRetornoDesconhecido() {
  const TIde &ide = fNotaF->NFe().Ide;
  doDialogoPerigo(QStringLiteral("ALERTA"),
                  QStringLiteral("ERRO AO ENVIAR NF-E!\r\n\r\nNÚMERO: %1\r\nSÉRIE: %2\r\nDATA: "
                                 "%3\r\nMOTIVO: %4")
                      .arg(ide.nNF)
                      .arg(ide.serie)
                      .arg(ide.dEmi.Data().toString(QStringLiteral("dd/MM/yyyy")), fNotaF->Msg()));
}

void TdmNFe::doTrataErroTimeout() {
  doGravarLetraNota(QStringLiteral("T"));
  doDialogoPerigo(QStringLiteral("[TIMEOUT] - NÃO HOUVE RETORNO DA SEFAZ !"),
                  QStringLiteral("POSSIVELMENTE OS SERVIDORES DA SEFAZ ESTÃO SOBRECARREGADOS\r\n\r\n"
                                 "AGUARDE ALGUNS MINUTOS E CONSULTE O STATUS DESSA NF-E\r\n\r\n") +
                      kDicaConsulta);
}

void TdmNFe::doTrataNFeEmProcessamento() {
  doGravarLetraNota(QStringLiteral("P"));
  doDialogoPerigo(QStringLiteral("[LOTE EM PROCESSAMENTO] - MENSAGEM DA SEFAZ"),
                  QStringLiteral("POSSIVELMENTE OS SERVIDORES DA SEFAZ ESTÃO SOBRECARREGADOS\r\n\r\n"
                                 "AGUARDE ALGUNS MINUTOS E CONSULTE O STATUS DESSA NF-E\r\n\r\n") +
                      kDicaConsulta);
}

void TdmNFe::doTrataErroConsumoIndevido() {
  doGravarLetraNota(QStringLiteral("I"));
  doDialogoPerigo(QStringLiteral("[CONSUMO INDEVIDO] - MENSAGEM DA SEFAZ !"),
                  QStringLiteral("AGUARDE 30 MINUTOS E CONSULTE O STATUS DESSA NF-E\r\n\r\n") +
                      kDicaConsulta);
}

void TdmNFe::doTrataErroDuplicidade(const QString &aMensagem) {
  doGravarLetraNota(QStringLiteral("R"));
  doDialogoPerigo(QStringLiteral("[DUPLICIDADE NF-E] - MENSAGEM DA SEFAZ !"),
                  aMensagem + QStringLiteral("\r\nTENTE CONSULTAR ESSA NF-E ") + kDicaConsulta);
}

void TdmNFe::doTrataErroServicoParalisado() {
  doDialogoPerigo(QStringLiteral("[SERVIÇO PARALISADO] - MENSAGEM DA SEFAZ"),
                  QStringLiteral("SEFAZ ESTADUAL RETORNOU QUE O SERVIÇO ESTÁ PARALISADO E SEM "
                                 "PREVISÃO DE VOLTA.\r\n\r\nAGUARDE ALGUMAS HORAS E TENTE ENVIAR "
                                 "NOVAMENTE ESSA NF-E."));
}

void TdmNFe::doTrataErroGeneridoSefaz(const QString &aTexto) {
  doDialogoPerigo(QStringLiteral("[") + aTexto + QStringLiteral("] - SEFAZ COM PROBLEMAS !"),
                  QStringLiteral("SEFAZ ESTADUAL COM PROBLEMAS, AGUARDE ALGUNS MINUTOS E TENTE "
                                 "NOVAMENTE O ENVIO."));
}

void TdmNFe::doTrataErroInternoSefaz(const QString &aMensagem) {
  doDialogoPerigo(QStringLiteral("[ERRO SEFAZ] - SEFAZ COM PROBLEMAS !"),
                  QStringLiteral("AGUARDE ALGUNS MINUTOS E TENTE NOVAMENTE O ENVIO.\r\n\r\nMOTIVO: ") +
                      aMensagem);
}

void TdmNFe::doTrataErroNaoEnviada(const QString &aMensagem) {
  doDialogoPerigo(QStringLiteral("ALERTA - NÃO FOI POSSÍVEL COMUNICAÇÃO COM A SEFAZ !"),
                  QStringLiteral("MOTIVO: ") + aMensagem);
}

void TdmNFe::doTrataErroGenerico(const QString &aMensagem) {
  if (QLocale().toLower(aMensagem).contains(QStringLiteral("rejeição")))
    doDialogoPerigo(QStringLiteral("MENSAGEM DA SEFAZ"),
                    QStringLiteral("SEFAZ ESTADUAL RETORNOU O SEGUINTE ERRO:\r\n") + aMensagem);
  else
    doDialogoPerigo(QStringLiteral("ALERTA"),
                    QStringLiteral("HOUVE UM ERRO AO TENTAR AUTORIZAR A NF-E !\r\nMOTIVO: ") +
                        aMensagem);
}

void TdmNFe::doTrataFalhaEnvio(const QString &aMensagem) {
  const QString h = doClassificaFalhaEnvio(aMensagem);
  const QString alta = QLocale().toUpper(aMensagem);
  if (h == QLatin1String("doTrataErroTimeout")) doTrataErroTimeout();
  else if (h == QLatin1String("doTrataNFeEmProcessamento")) doTrataNFeEmProcessamento();
  else if (h == QLatin1String("doTrataErroConsumoIndevido")) doTrataErroConsumoIndevido();
  else if (h == QLatin1String("doTrataErroDuplicidade")) doTrataErroDuplicidade(aMensagem);
  else if (h == QLatin1String("doTrataErroServicoParalisado")) doTrataErroServicoParalisado();
  else if (h == QLatin1String("doTrataErroGeneridoSefaz"))
    doTrataErroGeneridoSefaz(alta.contains(QStringLiteral("ACCESS IS DENIED"))
                                 ? QStringLiteral("ACCESS IS DENIED")
                                 : QStringLiteral("ERRO AO OBTER"));
  else if (h == QLatin1String("doTrataErroInternoSefaz")) doTrataErroInternoSefaz(aMensagem);
  else if (h == QLatin1String("doTrataErroNaoEnviada")) doTrataErroNaoEnviada(aMensagem);
  else doTrataErroGenerico(aMensagem);
}

// SEFAZ authorized the invoice but its nfeProc could not be written (a full disk): the
// protocol goes to the invoice row, which holds the nfeProc as well, and the file is written
// at the next authorization or query of this session. When even the row cannot be written,
// the invoice keeps the key stored before the send, and "Autorizar" asks SEFAZ about that key
// first: the authorization is recorded then, without a second send.
void TdmNFe::doTrataNFeAutorizadaSemArquivo(int aCStat, const QString &aMotivo) {
  NotaFiscal &n = *fNotaF;
  const TIde &ide = n.NFe().Ide;
  const QString protocolo = n.NFe().ProcNFe.nProt;
  if (!n.NomeArq.isEmpty()) fArquivosPendentes.append({n.NomeArq, n.XMLOriginal()});
  QString erroBanco;
  try {
    doGravarStatusNota(QStringLiteral("E"), aCStat);
  } catch (const std::exception &e) {
    erroBanco = MensagemDaExcecao(e);
  }
  if (erroBanco.isEmpty()) {
    doDialogoPerigo(QStringLiteral("[AUTORIZADA] - ARQUIVO XML NÃO GRAVADO"),
                    QStringLiteral("A SEFAZ AUTORIZOU A NF-E Nº %1 (PROTOCOLO %2) E A "
                                   "AUTORIZAÇÃO FOI REGISTRADA NA NOTA, MAS O ARQUIVO XML NÃO "
                                   "PÔDE SER GRAVADO.\r\nMOTIVO: %3\r\n\r\nLIBERE ESPAÇO EM "
                                   "DISCO: O ARQUIVO SERÁ GRAVADO NA PRÓXIMA AUTORIZAÇÃO OU "
                                   "CONSULTA.")
                        .arg(ide.nNF, 5, 10, QLatin1Char('0'))
                        .arg(protocolo, aMotivo));
    return;
  }
  doDialogoPerigo(QStringLiteral("[ATENÇÃO] - A NF-E PODE JÁ ESTAR AUTORIZADA"),
                  QStringLiteral("A SEFAZ RESPONDEU COM A AUTORIZAÇÃO DA NF-E Nº %1 (PROTOCOLO "
                                 "%2), MAS NEM O ARQUIVO XML NEM A NOTA PUDERAM SER GRAVADOS.\r\n"
                                 "MOTIVO: %3\r\n%4\r\n\r\nNÃO EMITA OUTRA NOTA PARA ESTA "
                                 "VENDA. LIBERE ESPAÇO EM DISCO E ")
                          .arg(ide.nNF, 5, 10, QLatin1Char('0'))
                          .arg(protocolo, aMotivo, erroBanco) +
                      kDicaConsulta +
                      QStringLiteral(": O SISTEMA CONSULTA A CHAVE NA SEFAZ E REGISTRA A "
                                     "AUTORIZAÇÃO, SEM ENVIAR A NOTA DE NOVO."));
}

// A write failed around the send (the request or the answer files) without an authorization in
// hand: the invoice may or may not have reached SEFAZ. It is left as an uncertain outcome,
// settled by the query of its stored key.
void TdmNFe::doTrataFalhaGravacaoNoEnvio(const QString &aMotivo) {
  try {
    doGravarLetraNota(QStringLiteral("T"));
  } catch (const std::exception &) {
    // The key stored before the send still leads "Autorizar" to the query first.
  }
  doDialogoPerigo(QStringLiteral("[ATENÇÃO] - A NF-E PODE JÁ ESTAR AUTORIZADA"),
                  QStringLiteral("NÃO FOI POSSÍVEL GRAVAR OS ARQUIVOS DO ENVIO, E A SEFAZ PODE "
                                 "TER RECEBIDO E AUTORIZADO A NF-E Nº %1.\r\nMOTIVO: %2\r\n\r\n"
                                 "NÃO EMITA OUTRA NOTA PARA ESTA VENDA. LIBERE ESPAÇO EM DISCO E ")
                          .arg(fNotaF->NFe().Ide.nNF, 5, 10, QLatin1Char('0'))
                          .arg(aMotivo) +
                      kDicaConsulta +
                      QStringLiteral(": O SISTEMA CONSULTA A CHAVE NA SEFAZ E REGISTRA O "
                                     "RESULTADO, SEM ENVIAR A NOTA DE NOVO."));
}

// The files of authorizations recorded while the disk was full, written now if they can be.
void TdmNFe::doGravarArquivosPendentes() {
  QList<TArquivoPendenteNfe> restantes;
  for (const TArquivoPendenteNfe &a : std::as_const(fArquivosPendentes)) {
    try {
      OvraNFe.GravarArquivo(a.Caminho, a.Conteudo);
    } catch (const std::exception &) {
      restantes.append(a);
    }
  }
  fArquivosPendentes = restantes;
}

// ------------------------------------------------------------------------------ send

void TdmNFe::doPreparaAutorizaNFe(int aNumero, int aSerie, const QString &aAmbiente,
                                  int aIdCliente) {
  UltimoDialogo = TUltimoDialogoNfe();
  doGravarArquivosPendentes();
  try {
    // Several operators may press "Autorizar" on the same invoice: one sends, the others are
    // told who is sending and see the outcome. The invoice is read only once the send is ours.
    TReservaEnvioNfe reserva({dmDados()->fIdEmpresaEmissora, aSerie, aNumero, aAmbiente});
    if (!reserva.Obtida()) {
      doMensagemStatus(QString(), QStringLiteral("NF-e sendo autorizada por %1; aguardando o "
                                                 "resultado ...")
                                      .arg(reserva.Operador()));
      if (!reserva.doAguardaOutroEnvio(kEsperaEnvioOutroMs))
        throw EVelarix(QStringLiteral("A NF-E %1 ESTÁ SENDO AUTORIZADA POR %2 DESDE %3. AGUARDE "
                                      "O RESULTADO E CONSULTE A NOTA NOVAMENTE.")
                           .arg(aNumero)
                           .arg(reserva.Operador(),
                                reserva.Inicio().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
      TTabelaMemoria nota;
      TServiceNfe::doConsultarNfe(aNumero, aSerie, aAmbiente, &nota);
      nota.First();
      const QString letra = nota.IsVazia() ? QString() : nota.FieldByName("SITUACAO")->AsString();
      doFecharStatus();
      doDialogoInformacao(
          QStringLiteral("NF-E ENVIADA POR OUTRO OPERADOR"),
          QStringLiteral("A NF-e %1 estava sendo enviada por %2; ela não foi enviada de novo."
                         "\r\nSITUAÇÃO: %3 - %4\r\nMOTIVO: %5\r\nPROTOCOLO: %6")
              .arg(aNumero)
              .arg(reserva.Operador(), letra, RotuloStatusNfe(StatusNfeDaLetra(letra)),
                   nota.IsVazia() ? QString() : nota.FieldByName("XMOTIVO")->AsString(),
                   nota.IsVazia() ? QString() : nota.FieldByName("NPROT")->AsString()));
      return;
    }
    doMensagemStatus(QString(), QStringLiteral("Carregando Dados Emissor ..."));
    doCarregaEmissor();
    TTabelaMemoria nota;
    TServiceNfe::doConsultarNfe(aNumero, aSerie, aAmbiente, &nota);
    if (nota.IsVazia())
      throw EVelarix(QStringLiteral("DADOS DA NF-E %1 NÃO ENCONTRADOS !")
                         .arg(aNumero, 5, 10, QLatin1Char('0')));
    nota.First();
    const int status = doStatusNfe(nota.FieldByName(QStringLiteral("SITUACAO"))->AsString());
    if (status == int(TStatusNfe::tnfAutorizada) || status == int(TStatusNfe::tnfCancelada) ||
        status == int(TStatusNfe::tnfDenegada))
      throw EVelarix(QStringLiteral("NF-E %1 JÁ PROCESSADA PELA SEFAZ (SITUAÇÃO %2) !")
                         .arg(aNumero)
                         .arg(nota.FieldByName(QStringLiteral("SITUACAO"))->AsString()));
    // In SVC contingency: is the state's authorizer back (when the interval has passed)?
    try {
      doVerificaRetornoContingencia(false);
    } catch (const std::exception &e) {
      TContingenciaNfe::doLog(MensagemDaExcecao(e));
    }
    const QString chave = nota.FieldByName(QStringLiteral("CHAVE_ACESSO"))->AsString().trimmed();
    if (!chave.isEmpty()) {
      doMensagemStatus(QString(), QStringLiteral("Consultando NF-e na SEFAZ ..."));
      doConfiguraNFe();
      if (doConsultaChaveGuardada(aNumero, aSerie, aAmbiente, chave)) {
        doFecharStatus();
        return;
      }
    }
    // A second round only when the state's authorizer never received the document and the
    // program entered contingency meanwhile: it is composed again for the SVC.
    for (int rodada = 0; rodada < 2; ++rodada) {
      fReenviarEmContingencia = false;
      doMensagemStatus(QString(), QStringLiteral("Carregando Dados ..."));
      doCarregaDadosPreenchimentoNFe(aNumero, aSerie, aAmbiente, aIdCliente);
      doMensagemStatus(QString(), QStringLiteral("Configurando Componente ..."));
      doConfiguraNFe();
      doMensagemStatus(QString(), QStringLiteral("Preenchendo Dados ..."));
      doPreencherDadosNFe();
      doMensagemStatus(QString(), QStringLiteral("Validando Schemas e Assinando NF-e ..."));
      doAssinaValidaPreenchimentoNFe();
      doMensagemStatus(QString(), QStringLiteral("Validando Regras de Negócio ..."));
      doValidarRegraNegocio();
      doMensagemStatus(QString(), QStringLiteral("Iniciando Envio ..."));
      doAutorizarNFe();
      if (!fReenviarEmContingencia) break;
    }
    doFecharStatus();
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(MensagemDaExcecao(e));
  }
}

// The invoice already carries a key, so it may have reached SEFAZ: ask about that key. True
// when the answer settled the invoice (authorized, denied); false when SEFAZ does not know the
// key (217) and the invoice is to be sent again with the same key. Any other answer stops here.
bool TdmNFe::doConsultaChaveGuardada(int aNumero, int aSerie, const QString &aAmbiente,
                                     const QString &aChave) {
  // An answer of SEFAZ is recorded before an ending signal may stop the program.
  THelperSinais::TAdiaEncerramento adia;
  try {
    OvraNFe.NotasFiscais.Clear();
    try {
      doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
    } catch (const std::exception &) {
      // No stored document: the query still tells whether the key is known.
      OvraNFe.NotasFiscais.Clear();
    }
    // Asked where it was sent: the state's authorizer or the SVC, by the key's emission form.
    doUsaFormaDaChave(aChave);
    OvraNFe.Consultar(aChave);
    const TNFeConsulta &c = OvraNFe.WebServices.Consulta;
    if (c.cStat == 217) return false;
    if (OvraNFe.NotasFiscais.Count() == 0) {
      // Without the stored document the result cannot be recorded as a processed file.
      throw EVelarix(QStringLiteral("CÓDIGO: %1\r\nMOTIVO: %2").arg(c.cStat).arg(c.xMotivo));
    }
    fNotaF = &OvraNFe.NotasFiscais[0];
    if (IsAutorizada(c.cStat)) {
      doTrataNFeAutorizada(c.cStat);
      return true;
    }
    if (IsDenegada(c.cStat)) {
      doTrataNFeDenegada(c.cStat);
      return true;
    }
    throw EVelarix(QStringLiteral("A SEFAZ JÁ RECEBEU ESSA NF-E OU NÃO PÔDE CONFIRMAR SUA "
                                  "SITUAÇÃO.\r\nCÓDIGO: %1\r\nMOTIVO: %2")
                       .arg(c.cStat)
                       .arg(c.xMotivo));
  } catch (const EOvraNFeException &e) {
    throw EVelarix(QStringLiteral("[CONSULTA NF-E EM TIMEOUT]\r\n") + e.Mensagem());
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[CONSULTA NF-E EM TIMEOUT]\r\n") + MensagemDaExcecao(e));
  }
}

void TdmNFe::doAssinaValidaPreenchimentoNFe() {
  try {
    OvraNFe.NotasFiscais.GerarNFe();
    OvraNFe.NotasFiscais.Assinar();
    try {
      OvraNFe.NotasFiscais.Validar();
    } catch (const std::exception &e) {
      const QString erros = OvraNFe.NotasFiscais.Count() ? OvraNFe.NotasFiscais[0].ErroValidacao
                                                         : QString();
      throw EVelarix(erros.isEmpty() ? MensagemDaExcecao(e) : erros);
    }
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[VALIDAÇÃO NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

void TdmNFe::doValidarRegraNegocio() {
  QString erros;
  if (!OvraNFe.NotasFiscais.ValidarRegrasdeNegocios(erros))
    throw EVelarix(QStringLiteral("[VALIDAÇÃO REGRAS DE NEGÓCIO NF-E]\r\n") + erros);
}

void TdmNFe::doAutorizarNFe() {
  if (OvraNFe.NotasFiscais.Count() == 0)
    throw EVelarix(QStringLiteral("Nenhuma NF-e preenchida para envio."));
  fNotaF = &OvraNFe.NotasFiscais[0];
  NotaFiscal &n = *fNotaF;
  // From the send to the recording of its outcome an ending signal waits: an authorization
  // SEFAZ gave is never left unrecorded.
  THelperSinais::TAdiaEncerramento adia;
  // Before the first byte leaves: the key, its code and the signed document are kept.
  TServiceNfe::doGravaChaveEnvio(n.NFe().Ide.nNF, n.NFe().Ide.serie, Ambiente(n), n.NumID(),
                                 n.NFe().Ide.cNF, n.XMLOriginal());
  bool ok = false;
  try {
    // A batch of one document goes synchronously: the authorizers refuse an asynchronous
    // one-document batch (452).
    ok = OvraNFe.Enviar(1, false, true, false);
  } catch (const std::exception &e) {
    const QString mensagem = dynamic_cast<const EOvraNFeException *>(&e)
                                 ? static_cast<const EOvraNFeException &>(e).Mensagem()
                                 : MensagemDaExcecao(e);
    // The answer may have arrived and the failure come after it (a full disk while writing the
    // nfeProc or the answer files): what SEFAZ said is kept before anything else.
    const TProcNFe &p = n.NFe().ProcNFe;
    if (IsAutorizada(p.cStat) && !p.nProt.trimmed().isEmpty()) {
      // Only an answer file was lost when the nfeProc itself is on disk.
      if (IsArquivoComProtocolo(n.NomeArq, p.nProt))
        doTrataNFeAutorizada(p.cStat);
      else
        doTrataNFeAutorizadaSemArquivo(p.cStat, mensagem);
      return;
    }
    if (mensagem.contains(QStringLiteral("Erro ao salvar"))) {
      doTrataFalhaGravacaoNoEnvio(mensagem);
      return;
    }
    const int c = OvraNFe.WebServices.Enviar.cStat;
    if (IsDenegada(c)) {
      n.NFe().ProcNFe.cStat = c;
      n.NFe().ProcNFe.xMotivo = OvraNFe.WebServices.Enviar.xMotivo;
      doTrataNFeDenegada(c);
      return;
    }
    // The outage check never keeps the outcome table from recording the send.
    bool reenviar = false;
    try {
      reenviar = doTrataIndisponibilidade(mensagem, c);
    } catch (const std::exception &e) {
      TContingenciaNfe::doLog(MensagemDaExcecao(e));
    }
    if (reenviar) {
      fReenviarEmContingencia = true;
      return;
    }
    doTrataFalhaEnvio(mensagem);
    return;
  }
  // The authority answered: the time-outs are no longer consecutive.
  if (!fContingencia.IsAtiva() && fContingencia.FalhasSeguidas > 0) {
    try {
      TContingenciaNfe::doZeraFalhas(dmDados()->fIdEmpresaEmissora);
    } catch (const std::exception &e) {
      TContingenciaNfe::doLog(MensagemDaExcecao(e));
    }
  }
  if (!ok) return;
  const int c = n.NFe().ProcNFe.cStat;
  if (IsAutorizada(c))
    doTrataNFeAutorizada(c);
  else if (IsDenegada(c))
    doTrataNFeDenegada(c);
  else
    doTrataNFeRetornoDesconhecido();
}

// ------------------------------------------------------------------------------ queries

void TdmNFe::doConsultaNFeTimeout(int aNumero, int aSerie, const QString &aAmbiente) {
  UltimoDialogo = TUltimoDialogoNfe();
  doGravarArquivosPendentes();
  try {
    doConfiguraNFe();
    doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
    fNotaF = &OvraNFe.NotasFiscais[0];
    doUsaFormaDaChave(fNotaF->NumID());
    OvraNFe.Consultar(fNotaF->NumID());
    const TNFeConsulta &c = OvraNFe.WebServices.Consulta;
    doDialogoInformacao(QStringLiteral("INFORMAÇÕES DA CONSULTA"),
                        QStringLiteral("AMBIENTE: %1\r\nPROTOCOLO: %2\r\nCÓDIGO DO STATUS: "
                                       "%3\r\nMOTIVO: %4")
                            .arg(c.TpAmb == 1 ? QStringLiteral("1") : QStringLiteral("2"),
                                 c.Protocolo)
                            .arg(c.cStat)
                            .arg(c.xMotivo));
    if (IsAutorizada(c.cStat))
      doGravarStatusNota(QStringLiteral("E"), c.cStat);
    else if (IsDenegada(c.cStat))
      doGravarStatusNota(QStringLiteral("D"), c.cStat);
    else if (c.cStat == 217)
      TServiceNfe::doGravaXMLNFe(aNumero, aSerie, QString(), QStringLiteral("A"), aAmbiente);
    doFecharStatus();
  } catch (const EOvraNFeException &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CONSULTA NF-E EM TIMEOUT]\r\n") + e.Mensagem());
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CONSULTA NF-E EM TIMEOUT]\r\n") + MensagemDaExcecao(e));
  }
}

void TdmNFe::doConsultaStatusNFe(const QString &aChave) {
  UltimoDialogo = TUltimoDialogoNfe();
  doGravarArquivosPendentes();
  try {
    doConfiguraNFe();
    doCarregarXMLNFeFromChave(aChave);
    doUsaFormaDaChave(OvraNFe.NotasFiscais[0].NumID());
    OvraNFe.Consultar(OvraNFe.NotasFiscais[0].NumID());
    const TNFeConsulta &c = OvraNFe.WebServices.Consulta;
    doDialogoInformacao(QStringLiteral("INFORMAÇÕES DA CONSULTA"),
                        QStringLiteral("AMBIENTE: %1\r\nPROTOCOLO: %2\r\nCÓDIGO DO STATUS: "
                                       "%3\r\nMOTIVO: %4")
                            .arg(c.TpAmb == 1 ? QStringLiteral("1") : QStringLiteral("2"),
                                 c.Protocolo)
                            .arg(c.cStat)
                            .arg(c.xMotivo));
    doFecharStatus();
  } catch (const EOvraNFeException &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CONSULTA STATUS NF-E]\r\n") + e.Mensagem());
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CONSULTA STATUS NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

void TdmNFe::doConsultaStatusSEFAZ() {
  UltimoDialogo = TUltimoDialogoNfe();
  try {
    doConfiguraNFe();
    OvraNFe.WebServices.StatusServico.Executar();
    if (OvraNFe.WebServices.StatusServico.cStat == 107)
      doDialogoSucesso(QStringLiteral("RETORNO DA CONSULTA"), QStringLiteral("SERVIÇO EM OPERAÇÃO !"),
                       20);
    else
      doDialogoPerigo(QStringLiteral("RETORNO DA CONSULTA"), QStringLiteral("SERVIÇO INOPERANTE !"));
    doFecharStatus();
  } catch (const EOvraNFeException &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CONSULTA STATUS SEFAZ]\r\n") + e.Mensagem());
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CONSULTA STATUS SEFAZ]\r\n") + MensagemDaExcecao(e));
  }
}
