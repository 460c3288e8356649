/*
 * Creates and releases the single TdmNFe and prepares its engine for the current emitter. The
 * constructor sets starting values and connects the engine's callbacks; doConfiguraNFe then loads
 * the emitter's row into cdsEmissor and carries it, with the folders, the certificate and the
 * contingency state, into OvraNFe and OvraNFeDANFEFR. doCria has to run before dmNFe() is called.
 * Status changes of the engine come back through OvraNFeStatusChange to the hooks in Dialogos,
 * while the alert helpers also keep their text in UltimoDialogo. The two XML loaders replace the
 * engine's list of notes with one stored document.
 */
#include "issuing/DataModule.Nfe.h"
#include "issuing/Helper.EnderecosSefaz.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Log.h"
#include "core/Helper.Segredo.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "engine/base/EOvraNFeException.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {
// Sole owner of the instance. It is assigned only after the constructor returns and is already
// null while the destructor runs, so dmNFe() raises in both phases.
std::unique_ptr<TdmNFe> gDmNFe;
} // namespace

// The tables are children of this object, so Qt deletes them with it. The callbacks capture this,
// which holds because the engine is a member and lives no longer than the object.
TdmNFe::TdmNFe()
    : cdsCabecalho(new TTabelaMemoria(this)), cdsCliente(new TTabelaMemoria(this)),
      cdsItem(new TTabelaMemoria(this)), cdsEmissor(new TTabelaMemoria(this)),
      cdsTransportadora(new TTabelaMemoria(this)), cdsRegra(new TTabelaMemoria(this)) {
  OvraNFe.SetDANFE(&OvraNFeDANFEFR);
  auto &geral = OvraNFe.Configuracoes.Geral;
  geral.ForcarGerarTagRejeicao938 = fgtSomenteProducao;
  geral.QuebraDeLinha = QStringLiteral("|");
  geral.IdCSRT = 0;
  // A starting value only: doConfiguraNFe replaces the UF, and AguardarConsultaRet below, with
  // those of the emitter's row.
  OvraNFe.Configuracoes.WebServices.SetUF(QStringLiteral("SP"));
  OvraNFe.Configuracoes.WebServices.AguardarConsultaRet = 0;
  auto &casas = OvraNFeDANFEFR.CasasDecimais;
  casas.Formato = TCasasDecimais::tdetInteger;
  // The masks below repeat these decimals (3 for qCom, 4 for vUnCom, 2 for Aliquota), so change a
  // count and its mask together.
  casas.SetqCom(3);
  casas.SetvUnCom(4);
  casas.SetAliquota(2);
  casas.MaskqCom = QStringLiteral(",0.000");
  casas.MaskvUnCom = QStringLiteral(",0.0000");
  casas.MaskAliquota = QStringLiteral(",0.00");
  OvraNFeDANFEFR.ExpandeLogoMarca = false;
  OvraNFeDANFEFR.ThreadSafe = false;
  OvraNFe.OnStatusChange = [this](TStatusOvraNFe s) { OvraNFeStatusChange(s); };
  OvraNFe.OnGerarLog = [this](const QString &l, bool &t) { OvraNFeGerarLog(l, t); };
  // An authorized invoice is mailed to its client when the emitter asks for it.
  EnviarEmailAutomatico = [this](int aNumero, int aSerie, const QString &aAmbiente,
                                 const QString &aDestinatario) {
    // The two empty arguments are the accountant and copy addresses, so only the client is written
    // to. The returned delivery is dropped: code that needs to know how the mail ended must call
    // doEnviarEmailAutomatico itself.
    doEnviarEmailAutomatico(aNumero, aSerie, aAmbiente, QString(), QString(), aDestinatario);
  };
}

// The engine goes first: it unlinks the component before either is destroyed.
TdmNFe::~TdmNFe() {
  // Members are destroyed in reverse order of declaration, so OvraNFeDANFEFR goes before OvraNFe.
  // Without this the engine would still point to a destroyed component during its own destruction.
  OvraNFe.SetDANFE(nullptr);
}

// Builds the object on the first call and returns the same one afterwards, until doLibera.
TdmNFe &TdmNFe::doCria() {
  if (!gDmNFe) gDmNFe.reset(new TdmNFe());
  return *gDmNFe;
}

// References obtained from doCria or dmNFe() dangle after this. Calling it with no instance does
// nothing, and a later doCria starts again with a fresh object.
void TdmNFe::doLibera() {
  gDmNFe.reset();
}

bool TdmNFe::IsCriado() {
  return gDmNFe != nullptr;
}

TdmNFe &dmNFe() {
  if (!gDmNFe) throw EVelarix(QStringLiteral("O módulo de NF-e do sistema não foi iniciado."));
  return *gDmNFe;
}

int TdmNFe::doStatusNfe(const QString &aLetra) {
  return int(StatusNfeDaLetra(aLetra));
}

// ------------------------------------------------------------------------------ dialogs

void TdmNFe::doMensagemStatus(const QString &aTitulo, const QString &aMensagem) {
  // Progress texts are not kept in UltimoDialogo, so it still holds the last alert and not the
  // last step.
  if (Dialogos.MensagemStatus) Dialogos.MensagemStatus(aTitulo, aMensagem);
}

void TdmNFe::doFecharStatus() {
  if (Dialogos.FecharStatus) Dialogos.FecharStatus();
}

void TdmNFe::doDialogoPerigo(const QString &aTitulo, const QString &aMensagem) {
  // Stored before the hook is called, so the result can be read even with no hook installed, and
  // the hook itself already sees the new value.
  UltimoDialogo = {TUltimoDialogoNfe::tdPerigo, aTitulo, aMensagem};
  if (Dialogos.Perigo) Dialogos.Perigo(aTitulo, aMensagem);
}

void TdmNFe::doDialogoSucesso(const QString &aTitulo, const QString &aMensagem, int aSegundos) {
  UltimoDialogo = {TUltimoDialogoNfe::tdSucesso, aTitulo, aMensagem};
  // With a time but no timed hook, the message falls through to the plain success dialog instead
  // of being lost.
  if (aSegundos > 0 && Dialogos.SucessoTemporizado)
    Dialogos.SucessoTemporizado(aTitulo, aMensagem, aSegundos);
  else if (Dialogos.Sucesso)
    Dialogos.Sucesso(aTitulo, aMensagem);
}

void TdmNFe::doDialogoInformacao(const QString &aTitulo, const QString &aMensagem) {
  UltimoDialogo = {TUltimoDialogoNfe::tdInformacao, aTitulo, aMensagem};
  if (Dialogos.Informacao) Dialogos.Informacao(aTitulo, aMensagem);
}

// ------------------------------------------------------------------------------ engine hooks

void TdmNFe::OvraNFeStatusChange(TStatusOvraNFe aStatus) {
  // The environment is the one last set in the engine, so the title follows the latest
  // doConfiguraNFe.
  const QString titulo = OvraNFe.Configuracoes.WebServices.Ambiente == taProducao
                             ? QStringLiteral("Ambiente de Produção \r\n")
                             : QStringLiteral("Ambiente de Homologação \r\n");
  QString mensagem;
  switch (aStatus) {
  case TStatusOvraNFe::stIdle:
    doFecharStatus();
    break;
  case TStatusOvraNFe::stNFeStatusServico:
    mensagem = QStringLiteral("Verificando Status do serviço NF-e ...");
    break;
  case TStatusOvraNFe::stNFeRecepcao:
    mensagem = QStringLiteral("Enviando dados da NF-e...");
    break;
  case TStatusOvraNFe::stNFeRetRecepcao:
    mensagem = QStringLiteral("Recebendo dados da NF-e...");
    break;
  case TStatusOvraNFe::stNFeConsulta:
    mensagem = QStringLiteral("Consultando NF-e...");
    break;
  case TStatusOvraNFe::stNFeCancelamento:
    mensagem = QStringLiteral("Enviando cancelamento de NF-e...");
    break;
  case TStatusOvraNFe::stNFeInutilizacao:
    mensagem = QStringLiteral("Enviando pedido de inutilização...");
    break;
  case TStatusOvraNFe::stNFeRecibo:
    mensagem = QStringLiteral("Consultando recibo de lote...");
    break;
  case TStatusOvraNFe::stNFeCadastro:
    mensagem = QStringLiteral("Consultando cadastro...");
    break;
  case TStatusOvraNFe::stNFeEmail:
    mensagem = QStringLiteral("Enviando NF-e por e-mail...");
    break;
  case TStatusOvraNFe::stNFeCCe:
    mensagem = QStringLiteral("Enviando carta de correção eletrônica...");
    break;
  case TStatusOvraNFe::stNFeEvento:
    mensagem = QStringLiteral("Enviando evento...");
    break;
  // A status not listed leaves mensagem empty, and the progress window keeps its previous text.
  default:
    break;
  }
  if (!mensagem.isEmpty()) doMensagemStatus(titulo, mensagem);
  // Runs for every status, stIdle included, while the engine is still inside its call. Whatever
  // the hook lets run must not assume that the engine has finished.
  if (Dialogos.ProcessarEventos) Dialogos.ProcessarEventos();
}

void TdmNFe::OvraNFeGerarLog(const QString &aLinha, bool &aTratado) {
  // The flag goes back to the engine as it came.
  Q_UNUSED(aTratado);
  try {
    // One file per day. The day comes first in the name, so sorting by name does not give
    // chronological order.
    THelperLog::doGravaLog(QStringLiteral("Log-nfe-") +
                               QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) +
                               QStringLiteral(".txt"),
                           QStringLiteral("rotinas-sefaz"), aLinha, false);
  } catch (...) {
    // A log that cannot be written never stops the engine.
  }
}

// ------------------------------------------------------------------------------ configuration

QString TdmNFe::PastaProgramaBase() const {
  // The result always ends in a slash, which lets callers append relative paths directly:
  // "/srv/nfe" becomes "/srv/nfe/".
  QString base = PastaBase.isEmpty() ? THelperSystem::doPastaPrograma() : PastaBase;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base;
}

void TdmNFe::doCarregaEmissor() {
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql(QStringLiteral("SELECT * FROM TB_EMPRESA WHERE ID_EMPRESA = :ID"))
      ->ParamInteger(QStringLiteral("ID"), dmDados()->fIdEmpresaEmissora)
      ->OpenSQL(cdsEmissor);
  // Stops here because every setting in doConfiguraNFe is read from this row.
  if (cdsEmissor->IsVazia())
    throw EVelarix(QStringLiteral("EMISSOR CÓD.: %1 NÃO ENCONTRADO !")
                       .arg(dmDados()->fIdEmpresaEmissora));
  cdsEmissor->First();
}

// More than a probe: it runs the whole doConfiguraNFe, so it also reloads cdsEmissor, the
// certificate settings and the contingency state.
bool TdmNFe::IsSefazAcessivel(const QString &aServico) {
  QString url;
  try {
    doConfiguraNFe();
    url = OvraNFe.UrlServico(aServico);
  } catch (const std::exception &) {
    // A configuration failure is not reported here. The empty address selects the general Internet
    // check below.
    url.clear();
  }
  if (url.isEmpty()) return THelperSystem::IsPossuiInternet();
  if (THelperSystem::IsPossuiInternet(url)) return true;
  // Online, but the state's authorizer does not take connections: the send goes on, finds the
  // outage and offers SVC contingency.
  return aServico == QLatin1String("NFeAutorizacao") && !fContingencia.IsAtiva() &&
         THelperSystem::IsPossuiInternet();
}

// Applies the settings in sequence with no rollback: after an exception the engine holds the new
// values up to the failing step and the old ones beyond it. Run it again after changing the
// emitter or its row, since the engine keeps copies of the values.
void TdmNFe::doConfiguraNFe() {
  try {
    doCarregaEmissor();
    auto campo = [this](const char *aNome) {
      return cdsEmissor->FieldByName(QString::fromLatin1(aNome));
    };
    // Folders.
    const QString base = PastaProgramaBase();
    // Shipped schemas, unless the program folder holds its own (an installed update).
    const QString schemas = (PastaBase.isEmpty()
                                 ? THelperSystem::doCaminhoRecurso(QStringLiteral("Schemas/NFe"))
                                 : base + QStringLiteral("Schemas/NFe")) +
                            QLatin1Char('/');
    QString documentos = PastaDocumentos.isEmpty() ? base + QStringLiteral("DOCUMENTOS/")
                                                   : PastaDocumentos;
    if (!documentos.endsWith(QLatin1Char('/'))) documentos += QLatin1Char('/');
    const QString pdf = documentos + QStringLiteral("PDF/");
    const QString arquivos = documentos + QStringLiteral("ARQUIVOS/");
    const QString tmp = documentos + QStringLiteral("TMP/");
    const QString report = PastaModelos();
    // mkpath creates missing parents and also succeeds when the folder exists, so only a real
    // failure stops the configuration.
    for (const QString &p : {pdf, arquivos, tmp})
      if (!QDir().mkpath(p))
        throw EVelarix(QStringLiteral("Não foi possível criar a pasta ") + p);

    // Files.
    auto &arq = OvraNFe.Configuracoes.Arquivos;
    arq.AdicionarLiteral = true;
    arq.EmissaoPathNFe = true;
    arq.SetSepararPorMes(true);
    arq.SepararPorCNPJ = true;
    arq.SepararPorModelo = true;
    arq.Salvar = true;
    arq.SalvarEvento = true;
    // Notes, voidings and events share the ARQUIVOS root, while PathSalvar points to TMP.
    arq.PathNFe = arq.PathInu = arq.PathEvento = arquivos;
    arq.PathSalvar = tmp;
    arq.PathSchemas = schemas;
    arq.PastaPrograma = base;
    arq.PastaRecursos = PastaBase.isEmpty() ? THelperSystem::doPastaRecursos() : base;
    arq.IniServicos = THelperEnderecosSefaz::doArquivoServicos(ArquivoServicos);
    // Without a named table: "NFeServicos.ini" beside the program or among its resources.
    OvraNFe.Configuracoes.WebServices.ResourceName = THelperEnderecosSefaz::NOME_TABELA;

    // General.
    auto &geral = OvraNFe.Configuracoes.Geral;
    geral.Salvar = true;
    geral.ModeloDF = 55;
    static const double versoes[] = {2.00, 3.00, 3.10, 4.00};
    // The column holds an index into versoes, not a version number: 2 gives 3.10 and null gives
    // 4.00. Values outside the table are clamped, so 7 also gives 4.00 and -1 gives 2.00.
    const int versao = campo("VERSAO_NFE")->IsNulo() ? 3 : campo("VERSAO_NFE")->AsInteger();
    geral.VersaoDF = versoes[qBound(0, versao, 3)];
    OvraNFe.SSL.SetSSLLib(campo("SSLLIB")->IsNulo() ? 4 : campo("SSLLIB")->AsInteger());
    // Clamped to 0..7 before the cast, so a stray number in the row cannot produce a value outside
    // that range. Null becomes 5.
    const int tipoSsl = campo("SSLTYPE")->IsNulo() ? 5 : campo("SSLTYPE")->AsInteger();
    OvraNFe.Configuracoes.WebServices.SSLType = static_cast<TSSLType>(qBound(0, tipoSsl, 7));
    OvraNFe.SSL.SetSSLType(OvraNFe.Configuracoes.WebServices.SSLType);
    geral.ExibirErroSchema = true;
    // In words for the operator, the item first and the tag only as a hint.
    geral.FormatoAlerta = QStringLiteral("%ITEM%%DESCRICAO% - %MSG% (%TAG%)");

    // Certificate.
    OvraNFe.SSL.DescarregarCertificado();
    QString senha = campo("CERTIFICADO_SENHA")->AsString();
    // A password not marked as encrypted is used as stored. Decryption is given the folder of the
    // ini file, so moving that file affects it.
    if (THelperSegredo::IsCifrado(senha))
      senha = THelperSegredo::doDecifra(
          senha, QFileInfo(THelperIni::doCaminhoArquivo(QString())).absolutePath());
    OvraNFe.SSL.SetDadosPFX(QByteArray());
    OvraNFe.SSL.SetArquivoPFX(QString());
    OvraNFe.SSL.SetNumeroSerie(QString());
    if (campo("TIPO_CERTIFICADO")->AsString() != QLatin1String("A1")) {
      OvraNFe.SSL.SetNumeroSerie(campo("CERTIFICADO_NUMERO")->AsString());
      OvraNFe.SSL.SetSenha(senha);
    } else {
      OvraNFe.SSL.SetSenha(senha);
      // The certificate bytes stored in the row win. Without them CERTIFICADO_NUMERO is taken as a
      // file path, though for the other certificate types the same column holds the serial number.
      const QByteArray pfx = campo("CERTIFICADO")->AsBytes();
      if (!pfx.isEmpty())
        OvraNFe.SSL.SetDadosPFX(pfx);
      else
        OvraNFe.SSL.SetArquivoPFX(campo("CERTIFICADO_NUMERO")->AsString());
    }

    // Emission form.
    const int tipoEnvio = campo("TIPO_ENVIO")->AsString().trimmed().toInt();
    // The column counts from 1 and the enum from 0: "1" gives 0 and "9" is clamped to 7. Blank or
    // non-numeric text converts to 0, becomes -1 and is clamped to 0. The contingency form has to
    // be applied after this line, or it would be overwritten.
    geral.FormaEmissao = static_cast<TpcnTipoEmissao>(qBound(0, tipoEnvio - 1, 7));
    // In SVC contingency new documents go to the contingency authorizer of the state.
    doLeContingencia();
    if (fContingencia.IsAtiva()) geral.FormaEmissao = fContingencia.FormaEmissao();

    // Web services.
    auto &ws = OvraNFe.Configuracoes.WebServices;
    ws.AguardarConsultaRet = campo("AGUARDA_RETORNO")->AsInteger();
    ws.IntervaloTentativas = campo("INTERVALO_TENTATIVAS")->AsInteger();
    ws.Tentativas = campo("NUMERO_TENTATIVAS")->AsInteger();
    ws.AjustaAguardaConsultaRet = false;
    ws.TimeOut = campo("TIMEOUT")->AsInteger();
    ws.SetUF(campo("UF")->AsString());
    // Only an exact "P" selects production; a blank or any other value means homologation.
    ws.Ambiente = campo("WS_TIPO_AMBIENTE")->AsString() == QLatin1String("P") ? taProducao
                                                                             : taHomologacao;
    ws.ArquivoCAExtra = THelperEnderecosSefaz::doArquivoCAExtra(ArquivoCAExtra);

    // DANFE.
    auto &danfe = OvraNFeDANFEFR;
    if (campo("DANFE_ORIENTACAO")->AsString() == QLatin1String("P")) {
      danfe.TipoDANFE = tiPaisagem;
      danfe.FastFile = report + QStringLiteral("DANFePaisagem.vxr");
    } else {
      danfe.TipoDANFE = tiRetrato;
      danfe.FastFile = report + QStringLiteral("DANFeRetrato.vxr");
    }
    danfe.MargemSuperior = danfe.MargemInferior = danfe.MargemEsquerda = danfe.MargemDireita = 0;
    // The current value is passed as the default, so a missing ini entry does not blank it.
    danfe.Sistema = THelperIni::doLeString(QStringLiteral("SOFTWARE_HOUSE"),
                                           QStringLiteral("LINHA_CREDITO"), danfe.Sistema);
    danfe.Site = campo("WEBSITE")->AsString();
    danfe.SetPathPDF(pdf);
    danfe.Logo = campo("LOGOMARCA")->AsString();
    danfe.MostraSetup = true;
    danfe.ExibeCampoDePagamento =
        campo("EXIBE_FORMA_PAGAMENTO_RODAPE")->AsInteger() == 1 ? eipAdicionais : eipNunca;
    // The payment block of documents without fatura: on unless the settings turned it off.
    danfe.QuadroPagamentoSemFatura = THelperIni::doLeBoolean(
        QStringLiteral("PARAMETROS"), QStringLiteral("DANFE_QUADRO_PAGAMENTO"), true);
    // The component is reused between print-outs, so the cancelled mark of an earlier one must not
    // carry over.
    danfe.NFeCancelada = false;
    danfe.FastFileEvento = report + QStringLiteral("EVENTOS.vxr");
    danfe.FastFileInutilizacao = report + QStringLiteral("INUTILIZACAO.vxr");
  } catch (const std::exception &e) {
    // The prefix tells the operator which stage failed, with the original message kept after it.
    throw EVelarix(QStringLiteral("[CONFIGURAÇÃO NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

// Looks the document up by number, series and environment, and leaves it as the engine's only
// content.
void TdmNFe::doCarregarXMLNFeFromNumero(int aNumero, int aSerie, const QString &aAmbiente) {
  try {
    TTabelaMemoria t;
    TServiceNfe::doCapturaXMLNFePorNumero(aNumero, aSerie, &t, aAmbiente);
    t.First();
    // Emptiness is tested first, so the field is not read without a row. Both checks come before
    // Clear, so a missing XML leaves the notes already loaded untouched.
    if (t.IsVazia() || t.FieldByName(QStringLiteral("XML"))->AsString().trimmed().isEmpty())
      throw EVelarix(QStringLiteral("XML DA NF-E NÃO ENCONTRADO"));
    OvraNFe.NotasFiscais.Clear();
    // A load that reports success but yields no note counts as a failure too. By now the former
    // list is gone, so the caller cannot go on with it.
    if (!OvraNFe.NotasFiscais.LoadFromString(t.FieldByName(QStringLiteral("XML"))->AsString()) ||
        OvraNFe.NotasFiscais.Count() == 0)
      throw EVelarix(
          QStringLiteral("Não foi possível carregar o XML da Nota Eletrônica informada!"));
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[CARREGAR XML DA NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

// Same steps as doCarregarXMLNFeFromNumero, with the access key alone as the search value. Keep
// the checks of the two in step.
void TdmNFe::doCarregarXMLNFeFromChave(const QString &aChave) {
  try {
    TTabelaMemoria t;
    TServiceNfe::doCapturaXMLNFePorChave(aChave, &t);
    t.First();
    if (t.IsVazia() || t.FieldByName(QStringLiteral("XML"))->AsString().trimmed().isEmpty())
      throw EVelarix(QStringLiteral("XML DA NF-E NÃO ENCONTRADO"));
    OvraNFe.NotasFiscais.Clear();
    if (!OvraNFe.NotasFiscais.LoadFromString(t.FieldByName(QStringLiteral("XML"))->AsString()) ||
        OvraNFe.NotasFiscais.Count() == 0)
      throw EVelarix(
          QStringLiteral("Não foi possível carregar o XML da Nota Eletrônica informada!"));
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[CARREGAR XML DA NF-E]\r\n") + MensagemDaExcecao(e));
  }
}
