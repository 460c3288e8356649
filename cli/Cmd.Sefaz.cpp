// `velarix sefaz`: the SEFAZ web services from the command line, through the engine.
//   velarix sefaz status
//   velarix sefaz enviar FILE [--assincrono]   (synchronous by default: one document per batch)
//   velarix sefaz consultar KEY-or-FILE
//   velarix sefaz cancelar FILE --justificativa TEXT
//   velarix sefaz cce FILE --sequencia N --correcao TEXT
//   velarix sefaz inutilizar --cnpj C --serie S --inicial N --final N --ano A --justificativa T
// Common options: --uf UF, --ambiente 1|2, certificate (--pfx FILE --senha S | --pkcs11 [MODULE]
// --serie-certificado SERIAL --pin P), --servicos INI, --ca PEM, --pasta DIR, --timeout MS.
// Prints "name: value" lines (cStat, xMotivo, protocolo, arquivo); exit 1 on refusal.
// enviar and consultar first ask for the saved receipt of the document's last unanswered batch.
#include "cli/Comando.h"

#include "core/Helper.System.h"
#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/ws/OvraNFe.h"
#include "issuing/Helper.EnderecosSefaz.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

const QStringList kComValor = {QStringLiteral("--uf"),
                               QStringLiteral("--ambiente"),
                               QStringLiteral("--pfx"),
                               QStringLiteral("--senha"),
                               QStringLiteral("--senha-arquivo"),
                               QStringLiteral("--pin"),
                               QStringLiteral("--serie-certificado"),
                               QStringLiteral("--servicos"),
                               QStringLiteral("--ca"),
                               QStringLiteral("--pasta"),
                               QStringLiteral("--timeout"),
                               QStringLiteral("--justificativa"),
                               QStringLiteral("--sequencia"),
                               QStringLiteral("--correcao"),
                               QStringLiteral("--cnpj"),
                               QStringLiteral("--serie"),
                               QStringLiteral("--inicial"),
                               QStringLiteral("--final"),
                               QStringLiteral("--ano"),
                               QStringLiteral("--modelo"),
                               QStringLiteral("--pkcs11")};

const char *const kUsoSefaz =
    "Uso: velarix sefaz status | enviar ARQUIVO [--assincrono] | consultar CHAVE-ou-ARQUIVO"
    " | cancelar ARQUIVO --justificativa TEXTO | cce ARQUIVO --sequencia N --correcao "
    "TEXTO | inutilizar --cnpj C --serie S --inicial N --final N --ano A --justificativa "
    "TEXTO\n"
    "  [--uf UF] [--ambiente 1|2] (--pfx ARQUIVO [--senha SENHA | --senha-arquivo "
    "ARQUIVO] | --pkcs11 [MODULO] --serie-certificado SERIE [--pin PIN | --senha-arquivo "
    "ARQUIVO]) [--servicos INI] [--ca PEM] [--pasta PASTA] [--timeout MS]\n"
    "  A senha também pode vir da variável VELARIX_SENHA_CERTIFICADO.\n"
    "  enviar manda o documento em lote síncrono (exigido pelas SEFAZ para um só documento);\n"
    "  --assincrono pede o lote assíncrono com consulta do recibo.\n";

int Uso() {
  Erro() << kUsoSefaz;
  return 2;
}

bool LerArquivo(const QString &aArquivo, QString &aTexto) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly)) {
    Erro() << "Arquivo: " << aArquivo << " não encontrado\n";
    return false;
  }
  // The bytes must hold their declared encoding, and the text must be a document without a
  // DOCTYPE, before anything is signed, verified or validated.
  try {
    aTexto = XmlSeguro::Decodificar(f.readAll());
    XmlSeguro::LerOuFalhar(aTexto.toUtf8());
  } catch (const EOvraNFeException &e) {
    Erro() << e.Mensagem() << "\n";
    return false;
  }
  return true;
}

bool Configurar(const QStringList &aArgs, TOvraNFe &aMotor) {
  TDFeSSL &ssl = aMotor.SSL;
  if (IsOpcao(aArgs, QStringLiteral("--pkcs11"))) {
    ssl.SetSSLLib(TSSLLib::libWinCrypt);
    const QString modulo = ValorOpcao(aArgs, QStringLiteral("--pkcs11"));
    if (!modulo.startsWith(QLatin1Char('-'))) ssl.SetModuloPKCS11(modulo);
    ssl.SetNumeroSerie(ValorOpcao(aArgs, QStringLiteral("--serie-certificado")));
    bool ok = false;
    ssl.SetSenha(SenhaCertificado(aArgs, QStringLiteral("--pin"), ok));
    if (!ok) return false;
  } else if (!ValorOpcao(aArgs, QStringLiteral("--pfx")).isEmpty()) {
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.SetArquivoPFX(ValorOpcao(aArgs, QStringLiteral("--pfx")));
    bool ok = false;
    ssl.SetSenha(SenhaCertificado(aArgs, QStringLiteral("--senha"), ok));
    if (!ok) return false;
  } else {
    Erro() << "Informe --pfx ARQUIVO --senha SENHA ou --pkcs11 [MODULO] --serie-certificado "
              "SERIE --pin PIN\n";
    return false;
  }
  auto &ws = aMotor.Configuracoes.WebServices;
  ws.SetUF(ValorOpcao(aArgs, QStringLiteral("--uf"), QStringLiteral("SP")));
  const QString ambiente = ValorOpcao(aArgs, QStringLiteral("--ambiente"), QStringLiteral("2"));
  if (ambiente != QLatin1String("1") && ambiente != QLatin1String("2")) {
    Erro() << "--ambiente deve ser 1 (produção) ou 2 (homologação)\n";
    return false;
  }
  ws.Ambiente = ambiente == QLatin1String("1") ? taProducao : taHomologacao;
  ws.TimeOut = ValorOpcao(aArgs, QStringLiteral("--timeout"), QStringLiteral("15000")).toInt();
  ws.ArquivoCAExtra =
      THelperEnderecosSefaz::doArquivoCAExtra(ValorOpcao(aArgs, QStringLiteral("--ca")));
  auto &arq = aMotor.Configuracoes.Arquivos;
  arq.IniServicos =
      THelperEnderecosSefaz::doArquivoServicos(ValorOpcao(aArgs, QStringLiteral("--servicos")));
  ws.ResourceName = THelperEnderecosSefaz::NOME_TABELA;
  const QString pasta = ValorOpcao(aArgs, QStringLiteral("--pasta"),
                                   QDir::currentPath() + QStringLiteral("/ARQUIVOS"));
  arq.PathNFe = arq.PathEvento = arq.PathInu = pasta;
  arq.PathSalvar = pasta + QStringLiteral("/TMP");
  // The shipped schemas (or those an update put into the program folder).
  arq.PastaPrograma = THelperSystem::doPastaPrograma();
  arq.PastaRecursos = THelperSystem::doPastaRecursos();
  arq.PathSchemas = THelperSystem::doCaminhoRecurso(QStringLiteral("Schemas/NFe"));
  return true;
}

// Loads the document of a file into the engine's invoice list; nullptr (after saying why) when
// the text holds no NF-e.
NotaFiscal *Carregar(TOvraNFe &aMotor, const QString &aXml) {
  const int antes = aMotor.NotasFiscais.Count();
  aMotor.NotasFiscais.LoadFromString(aXml);
  if (aMotor.NotasFiscais.Count() == antes) {
    Erro() << "Arquivo XML não contém uma NF-e\n";
    return nullptr;
  }
  return &aMotor.NotasFiscais[aMotor.NotasFiscais.Count() - 1];
}

void Linha(const QString &aNome, const QString &aValor) {
  if (!aValor.isEmpty()) Saida() << aNome << ": " << aValor << "\n";
}

// "arquivo" names the processed document only: a path is printed when the file there holds
// this document's protocol (a refused document's signed copy, or an nfeProc that could not be
// written, is not one).
void LinhaArquivo(const NotaFiscal &aNota) {
  const QString nProt = aNota.NFe().ProcNFe.nProt.trimmed();
  if (aNota.NomeArq.isEmpty() || nProt.isEmpty()) return;
  QFile f(aNota.NomeArq);
  if (!f.open(QIODevice::ReadOnly)) return;
  const QByteArray conteudo = f.read(4 * 1024 * 1024);
  if (conteudo.contains("<protNFe") && conteudo.contains("<nProt>" + nProt.toUtf8() + "</nProt>"))
    Linha(QStringLiteral("arquivo"), aNota.NomeArq);
}

// What the saved receipt of a document's last batch said.
enum class TRespostaRecibo {
  SemRecibo,       // no batch of this document was left unanswered
  Respondido,      // the batch carries the document's protocol (authorized, denied, refused)
  EmProcessamento, // still in the authority's queue after the retries
  NaoLocalizado    // the authority does not know the receipt (or the document is not in it)
};

// A batch the authority received but had not answered when the program stopped (time-out,
// kill, long queue) left its receipt beside the signed document. Its answer is asked for first,
// so that a decided outcome is taken as it is and the document is never sent twice. The
// protocol found is applied to the loaded document (an authorized one becomes its nfeProc).
TRespostaRecibo ConsultarReciboGuardado(TOvraNFe &aMotor, const NotaFiscal &aNota,
                                        QString &aRecibo) {
  // A document that already holds its answer (an authorized nfeProc) is asked for by key: its
  // state may have changed since (a cancellation).
  if (aNota.cStat() != 0) return TRespostaRecibo::SemRecibo;
  aRecibo = aMotor.ReciboGuardado(aNota.NumID());
  if (aRecibo.isEmpty()) return TRespostaRecibo::SemRecibo;
  TNFeRetRecepcao &ret = aMotor.WebServices.Retorno;
  ret.Recibo = aRecibo;
  try {
    ret.ExecutarComTentativas();
  } catch (const EOvraNFeException &) {
    if (ret.cStat != 105) throw;
    return TRespostaRecibo::EmProcessamento;
  }
  // The batch's answer reached the document when it carries its protocol now.
  if (aNota.cStat() != 0) return TRespostaRecibo::Respondido;
  return TRespostaRecibo::NaoLocalizado;
}

// The lines of an answer taken from the saved receipt.
int doMostrarRespostaDoRecibo(const NotaFiscal &aNota, const QString &aRecibo) {
  Linha(QStringLiteral("cStat"), QString::number(aNota.cStat()));
  Linha(QStringLiteral("xMotivo"), aNota.Msg());
  Linha(QStringLiteral("recibo"), aRecibo);
  Linha(QStringLiteral("protocolo"), aNota.NFe().ProcNFe.nProt);
  Linha(QStringLiteral("chave"), aNota.NumID());
  LinhaArquivo(aNota);
  return aNota.Confirmada() ? 0 : 1;
}

int doMostrarEmProcessamento(TOvraNFe &aMotor, const NotaFiscal &aNota, const QString &aRecibo) {
  Erro() << "O lote do recibo " << aRecibo
         << " ainda está em processamento na SEFAZ: consulte mais tarde (o documento não foi "
            "enviado de novo).\n";
  Linha(QStringLiteral("cStat"), QString::number(aMotor.WebServices.Retorno.cStat));
  Linha(QStringLiteral("xMotivo"), aMotor.WebServices.Retorno.xMotivo);
  Linha(QStringLiteral("recibo"), aRecibo);
  Linha(QStringLiteral("chave"), aNota.NumID());
  return 1;
}

int doStatus(TOvraNFe &aMotor) {
  TNFeStatusServico &s = aMotor.WebServices.StatusServico;
  const bool ok = s.Executar();
  Linha(QStringLiteral("cStat"), QString::number(s.cStat));
  Linha(QStringLiteral("xMotivo"), s.xMotivo);
  Linha(QStringLiteral("tMed"), s.TMed ? QString::number(s.TMed) : QString());
  return ok ? 0 : 1;
}

int doEnviar(TOvraNFe &aMotor, const QString &aArquivo, bool aSincrono) {
  QString xml;
  if (!LerArquivo(aArquivo, xml)) return 1;
  const NotaFiscal *nota = Carregar(aMotor, xml);
  if (!nota) return 1;
  // The protocol of the earlier batch matches the document as it was signed then: the signed
  // copy kept in the folder tree is the one that takes its answer.
  const QString chave = nota->NumID();
  const QString assinado = aMotor.LocalizarDocumento(chave);
  if (!aMotor.ReciboGuardado(chave).isEmpty() && !assinado.isEmpty()) {
    aMotor.NotasFiscais.Clear();
    if (aMotor.NotasFiscais.LoadFromFile(assinado) && aMotor.NotasFiscais.Count() > 0) {
      const NotaFiscal &enviada = aMotor.NotasFiscais[0];
      QString recibo;
      switch (ConsultarReciboGuardado(aMotor, enviada, recibo)) {
      case TRespostaRecibo::Respondido:
        // Authorized already: not sent again. Refused or denied: a corrected document may go.
        if (enviada.Confirmada()) return doMostrarRespostaDoRecibo(enviada, recibo);
        break;
      case TRespostaRecibo::EmProcessamento:
        return doMostrarEmProcessamento(aMotor, enviada, recibo);
      case TRespostaRecibo::SemRecibo:
      case TRespostaRecibo::NaoLocalizado:
        break;
      }
    }
    aMotor.NotasFiscais.Clear();
    if (!Carregar(aMotor, xml)) return 1;
  }
  const qint64 lote =
      QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss")).toLongLong();
  bool ok = false;
  try {
    ok = aMotor.Enviar(lote, false, aSincrono);
  } catch (const EOvraNFeException &e) {
    // A refused receipt or digest still leaves the protocol fields to show.
    Erro() << e.Mensagem() << "\n";
  }
  const NotaFiscal &n = aMotor.NotasFiscais[0];
  const bool temProtocolo = n.cStat() != 0;
  Linha(QStringLiteral("cStat"),
        QString::number(temProtocolo ? n.cStat() : aMotor.WebServices.Enviar.cStat));
  Linha(QStringLiteral("xMotivo"), temProtocolo ? n.Msg() : aMotor.WebServices.Enviar.xMotivo);
  Linha(QStringLiteral("recibo"), aMotor.WebServices.Enviar.Recibo);
  Linha(QStringLiteral("protocolo"), n.NFe().ProcNFe.nProt);
  Linha(QStringLiteral("chave"), n.NumID());
  LinhaArquivo(n);
  return ok && n.Confirmada() ? 0 : 1;
}

int doConsultar(TOvraNFe &aMotor, const QString &aAlvo) {
  QString chave = aAlvo;
  if (QFile::exists(aAlvo)) {
    QString xml;
    if (!LerArquivo(aAlvo, xml)) return 1;
    const NotaFiscal *nota = Carregar(aMotor, xml);
    if (!nota) return 1;
    chave = nota->NumID();
  } else {
    // By key alone: the signed document of that key in the folder tree, when there is one.
    const QString arquivo = aMotor.LocalizarDocumento(aAlvo);
    if (!arquivo.isEmpty()) aMotor.NotasFiscais.LoadFromFile(arquivo);
  }
  if (aMotor.NotasFiscais.Count() > 0) {
    const NotaFiscal &nota = aMotor.NotasFiscais[aMotor.NotasFiscais.Count() - 1];
    QString recibo;
    switch (ConsultarReciboGuardado(aMotor, nota, recibo)) {
    case TRespostaRecibo::Respondido:
      return doMostrarRespostaDoRecibo(nota, recibo);
    case TRespostaRecibo::EmProcessamento:
      return doMostrarEmProcessamento(aMotor, nota, recibo);
    case TRespostaRecibo::SemRecibo:
    case TRespostaRecibo::NaoLocalizado:
      break;
    }
  }
  const bool ok = aMotor.Consultar(chave);
  const TNFeConsulta &c = aMotor.WebServices.Consulta;
  Linha(QStringLiteral("cStat"), QString::number(c.cStat));
  Linha(QStringLiteral("xMotivo"), c.xMotivo);
  Linha(QStringLiteral("protocolo"), c.Protocolo);
  Linha(QStringLiteral("chave"), c.NFeChave());
  Linha(QStringLiteral("recibo"), aMotor.ReciboGuardado(c.NFeChave()));
  if (aMotor.NotasFiscais.Count() > 0) LinhaArquivo(aMotor.NotasFiscais[0]);
  return ok ? 0 : 1;
}

int doEvento(TOvraNFe &aMotor, const QString &aArquivo, const QStringList &aArgs, bool aCancelar) {
  QString xml;
  if (!LerArquivo(aArquivo, xml)) return 1;
  const NotaFiscal *nota = Carregar(aMotor, xml);
  if (!nota) return 1;
  TEventoItem &ev = aMotor.EventoNFe.New();
  ev.InfEvento.Chave = nota->NumID();
  ev.InfEvento.CNPJ = nota->NFe().Emit.CNPJCPF;
  if (aCancelar) {
    ev.InfEvento.TpEvento = QStringLiteral("110111");
    ev.InfEvento.nSeqEvento = 1;
    ev.InfEvento.DetEvento.nProt = nota->NFe().ProcNFe.nProt;
    ev.InfEvento.DetEvento.xJust = ValorOpcao(aArgs, QStringLiteral("--justificativa"));
  } else {
    ev.InfEvento.TpEvento = QStringLiteral("110110");
    ev.InfEvento.nSeqEvento =
        ValorOpcao(aArgs, QStringLiteral("--sequencia"), QStringLiteral("1")).toInt();
    ev.InfEvento.DetEvento.xCorrecao = ValorOpcao(aArgs, QStringLiteral("--correcao"));
  }
  const qint64 lote =
      QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss")).toLongLong();
  const bool ok = aMotor.EnviarEvento(lote);
  const TRetInfEvento &r = aMotor.EventoNFe.Evento.first().RetInfEvento;
  Linha(QStringLiteral("cStat"),
        QString::number(r.cStat ? r.cStat : aMotor.WebServices.EnvEvento.cStat));
  Linha(QStringLiteral("xMotivo"), r.cStat ? r.xMotivo : aMotor.WebServices.EnvEvento.xMotivo);
  Linha(QStringLiteral("protocolo"), r.nProt);
  Linha(QStringLiteral("arquivo"), r.NomeArquivo);
  return ok && (r.cStat == 135 || r.cStat == 136 || r.cStat == 155) ? 0 : 1;
}

int doInutilizar(TOvraNFe &aMotor, const QStringList &aArgs) {
  for (const char *obrigatoria : {"--cnpj", "--serie", "--inicial", "--final", "--ano"})
    if (ValorOpcao(aArgs, QString::fromLatin1(obrigatoria)).isEmpty()) return Uso();
  TNFeInutilizacao &inu = aMotor.WebServices.Inutilizacao;
  bool ok = false;
  QString falha;
  try {
    ok = aMotor.WebServices.Inutiliza(
        ValorOpcao(aArgs, QStringLiteral("--cnpj")),
        ValorOpcao(aArgs, QStringLiteral("--justificativa")),
        ValorOpcao(aArgs, QStringLiteral("--final")).toInt(),
        ValorOpcao(aArgs, QStringLiteral("--inicial")).toInt(),
        ValorOpcao(aArgs, QStringLiteral("--serie")).toInt(),
        ValorOpcao(aArgs, QStringLiteral("--modelo"), QStringLiteral("55")).toInt(),
        ValorOpcao(aArgs, QStringLiteral("--ano")).toInt());
  } catch (const EOvraNFeException &e) {
    if (inu.cStat == 0) throw;
    falha = e.Mensagem();
  }
  if (!falha.isEmpty()) Erro() << falha << "\n";
  Linha(QStringLiteral("cStat"), QString::number(inu.cStat));
  Linha(QStringLiteral("xMotivo"), inu.xMotivo);
  Linha(QStringLiteral("protocolo"), inu.Protocolo);
  if (!inu.XML_ProcInutNFe.isEmpty()) Linha(QStringLiteral("arquivo"), inu.NomeArquivo);
  return ok ? 0 : 1;
}

int doSefaz(const QStringList &aArgs) {
  const QStringList pos = Posicionais(aArgs, kComValor);
  if (pos.isEmpty()) return Uso();
  const QString acao = pos.first();
  TOvraNFe motor;
  if (!Configurar(aArgs, motor)) return 2;
  try {
    int r = 2;
    if (acao == QLatin1String("status"))
      r = doStatus(motor);
    else if (acao == QLatin1String("enviar") && pos.size() == 2)
      r = doEnviar(motor, pos.at(1), !IsOpcao(aArgs, QStringLiteral("--assincrono")));
    else if (acao == QLatin1String("consultar") && pos.size() == 2)
      r = doConsultar(motor, pos.at(1));
    else if (acao == QLatin1String("cancelar") && pos.size() == 2)
      r = doEvento(motor, pos.at(1), aArgs, true);
    else if (acao == QLatin1String("cce") && pos.size() == 2)
      r = doEvento(motor, pos.at(1), aArgs, false);
    else if (acao == QLatin1String("inutilizar"))
      r = doInutilizar(motor, aArgs);
    else
      return Uso();
    Saida().flush();
    return r;
  } catch (const EOvraNFeException &e) {
    Saida().flush();
    Erro() << e.Mensagem() << "\n";
    return 1;
  }
}

} // namespace

VELARIX_COMANDO("sefaz", "status, envio, consulta, cancelamento, CC-e e inutilização na SEFAZ",
                doSefaz);
VELARIX_USO_DE("sefaz", kUsoSefaz);
