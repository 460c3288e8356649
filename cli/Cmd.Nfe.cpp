// `velarix nfe`: the invoices of the current emitter through the same TdmNFe workflows as the
// windows, on the database of String_Conexao.ini in the current folder.
//   velarix nfe salvar ARQUIVO.json [--calcular] [--json]
//   velarix nfe listar [--situacao L] [--busca TEXTO] [--limite N] [--json]
//   velarix nfe mostrar --numero N --serie S [--ambiente P|H] [--json]
//   velarix nfe autorizar|consultar|clonar --numero N --serie S [--ambiente P|H]
//   velarix nfe cancelar --numero N --serie S --justificativa TEXTO [--ambiente P|H]
//   velarix nfe cce --numero N --serie S --correcao TEXTO [--ambiente P|H]
//   velarix nfe inutilizar --serie S --inicial A --final B --justificativa TEXTO [--ano AA]
//   velarix nfe status
//   velarix nfe danfe --numero N --serie S --pdf SAIDA.pdf [--ambiente P|H]
//   velarix nfe email --numero N --serie S [--para ENDEREÇO] [--copia ENDEREÇOS] [--ca-smtp PEM]
//   velarix nfe xml --numero N --serie S --pasta PASTA [--ambiente P|H] [--documentos PASTA]
//     (for xml, --pasta is where the file goes; the documents folder is --documentos)
//   velarix nfe ajuste --numero N --serie S --situacao LETRA --cstat C [--chave K] [--xml ARQ]
//     (support adjustment; the access code comes from VELARIX_SENHA_SUPORTE)
//   velarix nfe senha-suporte (stores the code of VELARIX_SENHA_SUPORTE as a salted hash)
// Common options: --emitente ID (default: the default emitter), --servicos INI and --ca PEM (an
// endpoint table and an extra trusted CA), --pasta DIR (documents folder).
// The dialogs of the workflows are printed ("TÍTULO" line, then the text); the recorded
// outcome follows as "name: value" lines. Exit 1 on a rejection or failure, 2 on wrong use.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Json.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Calculo.Nota.h"
#include "issuing/Consulta.Nfe.h"
#include "issuing/Controle.Nfe.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/Service.NfeEvento.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The options that are followed by a value. Posicionais needs the list to tell values from
// positionals: in "--emitente 2 listar" the 2 must not be taken for the action. A new option with
// a value has to be added here. --situacao filters the list, while the support adjustment reads
// --situacao-nova.
const QStringList kComValor = {"--emitente", "--servicos", "--ca",       "--pasta",
                               "--numero",   "--serie",    "--ambiente", "--justificativa",
                               "--correcao", "--inicial",  "--final",    "--ano",
                               "--situacao", "--busca",    "--limite",
                               "--pdf",      "--para",     "--copia",    "--ca-smtp",
                               "--documentos", "--situacao-nova", "--cstat", "--chave", "--xml",
                               "--contingencia"};

// Returns the exit code along with printing, so callers can write "return Uso()": 2 with the text
// on the error stream for wrong use, 0 on standard output when help was asked for.
int Uso(bool aAjuda = false) {
  (aAjuda ? Saida() : Erro())
      << "Uso: velarix nfe salvar ARQUIVO.json [--calcular] [--json]\n"
         "     velarix nfe listar [--situacao L] [--busca TEXTO] [--limite N] [--json]\n"
         "     velarix nfe mostrar --numero N --serie S [--ambiente P|H] [--json]\n"
         "     velarix nfe autorizar|consultar|clonar --numero N --serie S [--ambiente P|H]\n"
         "     velarix nfe cancelar --numero N --serie S --justificativa TEXTO [--ambiente P|H]\n"
         "     velarix nfe cce --numero N --serie S --correcao TEXTO [--ambiente P|H]\n"
         "     velarix nfe inutilizar --serie S --inicial A --final B --justificativa TEXTO "
         "[--ano AA]\n"
         "     velarix nfe status\n"
         "     velarix nfe danfe --numero N --serie S --pdf SAIDA.pdf [--ambiente P|H]\n"
         "     velarix nfe email --numero N --serie S [--para ENDEREÇO] [--copia ENDEREÇOS] "
         "[--ca-smtp PEM]\n"
         "     velarix nfe xml --numero N --serie S --pasta PASTA [--ambiente P|H]\n"
         "     velarix nfe ajuste --numero N --serie S --situacao-nova A|E|C|D|T|I|R --cstat C "
         "[--chave CHAVE] [--xml ARQUIVO]\n"
         "       (senha de suporte em VELARIX_SENHA_SUPORTE)\n"
         "     velarix nfe senha-suporte   (grava a senha de VELARIX_SENHA_SUPORTE)\n"
         "  [--emitente ID] [--servicos INI] [--ca PEM] [--pasta PASTA_DOCUMENTOS]\n"
         "  [--contingencia automatica]  (autorizar: com a SEFAZ de origem indisponível, entra\n"
         "     sozinho em contingência SVC, como CONTINGENCIA_AUTOMATICA=1 nas configurações)\n\n"
         "  ARQUIVO.json: {\"nfe\": {colunas de TB_NFE}, \"itens\": [{colunas de TB_NFE_ITEM}, "
         "...]};\n  sem NUMERO a NF-e recebe o próximo número; as colunas não informadas recebem "
         "os valores\n  de uma NF-e nova (datas de agora, série, tipo, finalidade, pagamento, "
         "destino e consumidor\n  final pelo cliente); cada item com ID_PRODUTO recebe o que a "
         "escolha do produto copia\n  (unidades, CFOP, CST/CSOSN, origem, códigos e alíquotas), "
         "valendo o que o item informar.\n  --calcular recalcula cada item e os totais como a "
         "tela de digitação, e confere a nota\n  antes de gravar.\n";
  return aAjuda ? 0 : 2;
}

// A valid number is returned, an absent option gives 0 only when it is not mandatory, and text
// such as "12a" fails in either case. Zero and negative numbers pass, so callers that need a
// positive one test it themselves.
int Inteiro(const QStringList &aArgs, const char *aNome, bool aObrigatorio = true) {
  const QString v = ValorOpcao(aArgs, QString::fromLatin1(aNome));
  bool ok = false;
  const int n = v.toInt(&ok);
  if (!ok && (aObrigatorio || !v.isEmpty()))
    throw EVelarix(QStringLiteral("Informe %1 com um número !").arg(QString::fromLatin1(aNome)));
  return ok ? n : 0;
}

// Needs the connection already open. The company flagged with EMISSOR_PADRAO = 1 wins, and the
// lowest ID_EMPRESA if several are flagged. A single registered company is used even without the
// flag; with several and no flag the user has to choose.
int EmissorPadrao() {
  const iDatasetPtr ds = TFactoryDataset::New()->Connection(dmDados()->fConexao);
  TTabelaMemoria t;
  ds->Sql(QStringLiteral("SELECT ID_EMPRESA, EMISSOR_PADRAO FROM TB_EMPRESA ORDER BY ID_EMPRESA"))
      ->OpenSQL(&t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("Nenhum emissor cadastrado !"));
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(QStringLiteral("EMISSOR_PADRAO"))->AsInteger() == 1)
      return t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
  if (t.RecordCount() == 1) {
    // The loop above left the cursor past the last row, so it has to go back before the field is
    // read.
    t.First();
    return t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
  }
  throw EVelarix(QStringLiteral("Nenhum emissor padrão definido: informe --emitente ID"));
}

// The order of the steps matters: the data module is created before dmDados() is used, the
// connection opens before EmissorPadrao queries it, and the emitter is set before the invoice
// module is created and configured. It runs inside the try block of doNfe, so a failure here is
// printed like any other.
void Prepara(const QStringList &aArgs, const QString &aAcao) {
  // A save that waited past the lock time-out is tried again; the operator is told.
  TControleNfe::doDefineAviso([](const QString &aAviso) {
    // The notice goes to the error stream, so the output of --json on standard output stays
    // parseable.
    Erro() << "AVISO\n"
           << QString(aAviso).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
    Erro().flush();
  });
  TdmDados::doCria(TFactoryConexao::New());
  dmDados()->fConexao->Conectar();
  // --emitente skips the search for a default, so it also works where several companies exist and
  // none is flagged.
  dmDados()->fIdEmpresaEmissora = ValorOpcao(aArgs, QStringLiteral("--emitente")).isEmpty()
                                      ? EmissorPadrao()
                                      : Inteiro(aArgs, "--emitente");
  TdmNFe &m = TdmNFe::doCria();
  m.ArquivoServicos = ValorOpcao(aArgs, QStringLiteral("--servicos"));
  m.ArquivoCAExtra = ValorOpcao(aArgs, QStringLiteral("--ca"));
  m.PastaDocumentos = ValorOpcao(
      aArgs, aAcao == QLatin1String("xml") ? QStringLiteral("--documentos") : QStringLiteral("--pasta"));
  m.ArquivoCAExtraSmtp = ValorOpcao(aArgs, QStringLiteral("--ca-smtp"));
  // Interval between e-mail attempts in milliseconds; 5000 applies when the INI file does not set
  // it.
  TFilaEmailNfe::SetIntervaloTentativasMs(THelperIni::doLeInteger(
      QStringLiteral("PARAMETROS"), QStringLiteral("EMAIL_INTERVALO_TENTATIVAS_MS"), 5000));
  // Stands in for the windows' dialogs: the title on its own line, then the text with plain line
  // feeds. The message is copied first because replace() changes the string it is called on. The
  // flush shows each dialog while the workflow is still running.
  auto dialogo = [](const QString &aTitulo, const QString &aMensagem) {
    Saida() << aTitulo << "\n" << QString(aMensagem).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            << "\n";
    Saida().flush();
  };
  m.Dialogos.Perigo = dialogo;
  m.Dialogos.Sucesso = dialogo;
  m.Dialogos.Informacao = dialogo;
  // The display time in the last argument has no use in a console and is dropped. dialogo is
  // captured by copy because this callback is kept in the module and runs after Prepara has
  // returned.
  m.Dialogos.SucessoTemporizado = [dialogo](const QString &t, const QString &msg, int) {
    dialogo(t, msg);
  };
  const QString contingencia = ValorOpcao(aArgs, QStringLiteral("--contingencia"));
  // An unknown value is an error instead of being ignored, so a typing mistake does not leave the
  // user believing that automatic contingency is on.
  if (!contingencia.isEmpty() && contingencia != QLatin1String("automatica"))
    throw EVelarix(QStringLiteral("--contingencia aceita somente: automatica"));
  m.ContingenciaAutomatica = contingencia == QLatin1String("automatica");
  m.ContingenciaMudou = [](const TEstadoContingencia &aEstado) {
    Saida() << "CONTINGÊNCIA\n" << aEstado.Texto() << "\n";
    Saida().flush();
  };
}

// Without --ambiente the emitter's own setting decides, and only an exact "P" there gives
// production; an empty or unexpected setting falls to H. The option itself is case-sensitive, so
// "p" is refused. The emitter is loaded only when the option is absent.
QString Ambiente(const QStringList &aArgs) {
  QString a = ValorOpcao(aArgs, QStringLiteral("--ambiente"));
  if (a.isEmpty()) {
    dmNFe().doCarregaEmissor();
    a = dmNFe().cdsEmissor->FieldByName(QStringLiteral("WS_TIPO_AMBIENTE"))->AsString() ==
                QLatin1String("P")
            ? QStringLiteral("P")
            : QStringLiteral("H");
  }
  if (a != QLatin1String("P") && a != QLatin1String("H"))
    throw EVelarix(QStringLiteral("--ambiente deve ser P (produção) ou H (homologação)"));
  return a;
}

// The null test comes first so that an empty numeric column prints as null and not as 0.
// Date-times are written without a zone, and whatever is neither date nor number goes out as text.
QJsonValue ValorJson(const TCampo *c) {
  if (c->IsNulo()) return QJsonValue();
  if (c->Tipo() == QMetaType::QDateTime)
    return c->AsDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (c->Tipo() == QMetaType::QDate) return c->AsDate().toString(Qt::ISODate);
  if (c->IsNumerico()) return THelperJson::doNumero(c->Valor());
  return c->AsString();
}

// Turns the current row into an object, so the caller positions the table first. Names in aCampos
// must be in upper case because they are compared with the upper-cased column name; a name the
// table lacks is simply absent from the result.
QJsonObject Linha(TTabelaMemoria &t, const QStringList &aCampos = {}) {
  QJsonObject o;
  for (int i = 0; i < t.QtdeCampos(); ++i) {
    const TCampo *c = t.Campo(i);
    // Tested before the filter, so the XML column stays out even when aCampos asks for it.
    if (c->Nome().toUpper() == QLatin1String("XML")) continue;
    if (!aCampos.isEmpty() && !aCampos.contains(c->Nome().toUpper())) continue;
    o.insert(c->Nome().toUpper(), ValorJson(c));
  }
  return o;
}

void Imprime(const QString &aNome, const QString &aValor) {
  Saida() << aNome << ": " << aValor << "\n";
}

const QStringList kCamposChave = {"ID_EMPRESA", "SERIE",  "NUMERO",   "AMBIENTE",     "SITUACAO",
                                  "CHAVE_ACESSO", "CSTAT", "XMOTIVO", "NPROT", "DHRECBTO"};

// The recorded outcome of an invoice; true when it is in aEsperada (any when empty).
bool MostraResultado(int aNumero, int aSerie, const QString &aAmbiente) {
  // Reads the invoice again from the database, so what is printed is what the workflow recorded
  // and not what the caller held before it ran.
  TTabelaMemoria t;
  TServiceNfe::doConsultarNfe(aNumero, aSerie, aAmbiente, &t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("NF-e %1 não encontrada !").arg(aNumero));
  t.First();
  Imprime(QStringLiteral("Número"), t.FieldByName("NUMERO")->AsString());
  Imprime(QStringLiteral("Série"), t.FieldByName("SERIE")->AsString());
  Imprime(QStringLiteral("Ambiente"), t.FieldByName("AMBIENTE")->AsString());
  // A document issued in SVC contingency says so beside its status.
  const TpcnTipoEmissao forma =
      TContingenciaNfe::FormaDaChave(t.FieldByName("CHAVE_ACESSO")->AsString());
  Imprime(QStringLiteral("Situação"),
          t.FieldByName("SITUACAO")->AsString() +
              (forma == teSVCAN   ? QStringLiteral(" (contingência SVC-AN)")
               : forma == teSVCRS ? QStringLiteral(" (contingência SVC-RS)")
                                  : QString()));
  // Tested for null and not for zero, so a recorded code of 0 is still shown. The text fields that
  // follow are skipped when empty.
  if (!t.FieldByName("CSTAT")->IsNulo())
    Imprime(QStringLiteral("cStat"), t.FieldByName("CSTAT")->AsString());
  if (!t.FieldByName("XMOTIVO")->AsString().isEmpty())
    Imprime(QStringLiteral("xMotivo"), t.FieldByName("XMOTIVO")->AsString());
  if (!t.FieldByName("NPROT")->AsString().isEmpty())
    Imprime(QStringLiteral("Protocolo"), t.FieldByName("NPROT")->AsString());
  if (!t.FieldByName("CHAVE_ACESSO")->AsString().isEmpty())
    Imprime(QStringLiteral("Chave"), t.FieldByName("CHAVE_ACESSO")->AsString());
  Saida().flush();
  return true;
}

// A fresh read after a workflow. An invoice that is not found gives an empty string, which equals
// no status letter, so autorizar then ends with exit code 1.
QString Situacao(int aNumero, int aSerie, const QString &aAmbiente) {
  TTabelaMemoria t;
  TServiceNfe::doConsultarNfe(aNumero, aSerie, aAmbiente, &t);
  t.First();
  return t.IsVazia() ? QString() : t.FieldByName("SITUACAO")->AsString();
}

// The file's header and items are completed with defaults, optionally recalculated, saved, and
// then read back so that the output shows the stored row.
int doSalvar(const QStringList &aPos, const QStringList &aArgs) {
  // The first positional is the action itself, so the file name is the second.
  if (aPos.size() < 2) return Uso();
  QFile f(aPos.at(1));
  if (!f.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Arquivo: %1 não encontrado").arg(aPos.at(1)));
  QJsonParseError erro;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &erro);
  // A text that fails to parse gives a document that is not an object, so one test covers both bad
  // syntax and a wrong structure. The parser's message is added only when there was a syntax
  // error.
  if (!doc.isObject() || !doc.object().value("nfe").isObject())
    throw EVelarix(QStringLiteral("JSON inválido: esperado {\"nfe\": {...}, \"itens\": [...]} %1")
                       .arg(erro.error == QJsonParseError::NoError ? QString() : erro.errorString()));
  QJsonObject nfe = doc.object().value("nfe").toObject();
  // An ID_EMPRESA in the file takes the place of the emitter chosen by Prepara. It has to be set
  // before doCarregaEmissor and the defaults below, which work for the current emitter. toInt(0)
  // gives 0 for a string, a fraction or null, so "2" in quotes is refused.
  if (nfe.contains("ID_EMPRESA")) {
    const int id = nfe.value("ID_EMPRESA").toInt(0);
    if (id <= 0)
      throw EVelarix(QStringLiteral("Valor inválido para o campo ID_EMPRESA: informe o código de "
                                    "um emissor cadastrado"));
    dmDados()->fIdEmpresaEmissora = id;
  }
  TdmNFe &m = dmNFe();
  m.doCarregaEmissor();
  const int empresa = dmDados()->fIdEmpresaEmissora;
  // Every header column not given takes the new-invoice defaults of the list and the entry form.
  QVariantMap padroes = TServiceNfe::doValoresNovaNfe(empresa, nfe.value("ID_PESSOA").toInt(0));
  // The option goes into the defaults and not into nfe, so an AMBIENTE written in the file is not
  // overwritten at this point.
  if (!ValorOpcao(aArgs, QStringLiteral("--ambiente")).isEmpty())
    padroes.insert("AMBIENTE", Ambiente(aArgs));
  QList<QJsonObject> itens;
  const QJsonArray linhas = doc.object().value("itens").toArray();
  // A missing "itens" gives an empty list and no error here. The position in the message counts
  // from 1, so a bad first element is item 1.
  for (int i = 0; i < linhas.size(); ++i) {
    if (!linhas[i].isObject())
      throw EVelarix(QStringLiteral("JSON inválido: o item %1 não é um objeto").arg(i + 1));
    itens << linhas[i].toObject();
  }
  // FindField with the null test below lets the command work when the emitter table has no
  // ALIQUOTA_SN column; the rate is then 0.
  const TCampo *aliquotaSN = m.cdsEmissor->FindField("ALIQUOTA_SN");
  const int crt = m.cdsEmissor->FieldByName("CRT")->AsInteger();
  // nfe and itens are completed in place: SERIE and AMBIENTE are taken from nfe further down to
  // find the saved row, even when the file left them out. An emitter whose CRT is not above 0 is
  // calculated with 3.
  TCalculoNota::doPreparaGravacao(
      nfe, itens, padroes, dmDados()->fConexao,
      TCalculoNota::doFontesBanco(dmDados()->fConexao, empresa, crt > 0 ? crt : 3,
                                  aliquotaSN ? aliquotaSN->AsFloat() : 0.0, m.IsPreencheTagsRTC()),
      IsOpcao(aArgs, QStringLiteral("--calcular")));
  const int numero = TServiceNfe::doSalvarNovaNfe(nfe, itens);
  TTabelaMemoria t;
  // toVariant().toInt() accepts the series as 1 or as "1"; QJsonValue::toInt() would give 0 for
  // the quoted form, and the saved row would not be found.
  TServiceNfe::doConsultarNfe(numero, nfe.value("SERIE").toVariant().toInt(),
                              nfe.value("AMBIENTE").toString(), &t);
  t.First();
  if (IsOpcao(aArgs, QStringLiteral("--json"))) {
    Saida() << QJsonDocument(Linha(t, kCamposChave)).toJson(QJsonDocument::Compact) << "\n";
  } else {
    Imprime(QStringLiteral("Número"), QString::number(numero));
    Imprime(QStringLiteral("Série"), t.FieldByName("SERIE")->AsString());
    Imprime(QStringLiteral("Ambiente"), t.FieldByName("AMBIENTE")->AsString());
    Imprime(QStringLiteral("Situação"), t.FieldByName("SITUACAO")->AsString());
    Imprime(QStringLiteral("Itens"), QString::number(itens.size()));
  }
  return 0;
}

int doListar(const QStringList &aArgs) {
  TTabelaMemoria t;
  // 100 rows are asked for when --limite is absent.
  const int limite = ValorOpcao(aArgs, "--limite").isEmpty() ? 100 : Inteiro(aArgs, "--limite");
  TServiceNfe::doConsultar(ValorOpcao(aArgs, QStringLiteral("--busca")), &t, limite);
  // The letter may be typed in lower case. The filter runs on the rows the query brought back,
  // after the limit was applied to it, so the number of lines printed can be below --limite.
  const QString situacao = ValorOpcao(aArgs, QStringLiteral("--situacao")).toUpper();
  QJsonArray linhas;
  for (t.First(); !t.Eof(); t.Next()) {
    if (!situacao.isEmpty() && t.FieldByName("SITUACAO")->AsString() != situacao) continue;
    if (IsOpcao(aArgs, QStringLiteral("--json"))) {
      linhas << Linha(t, {"NUMERO", "SERIE", "AMBIENTE", "SITUACAO", "CHAVE_ACESSO", "NPROT",
                          "ID_PESSOA", "NOME", "VL_TOTAL_NF", "DHRECBTO", "DT_EMISSAO"});
    } else {
      // The number is padded with zeros to six digits, so 42 prints as 000042 and the columns stay
      // aligned.
      Saida() << QStringLiteral("%1").arg(t.FieldByName("NUMERO")->AsInteger(), 6, 10, QLatin1Char('0'))
              << "  " << t.FieldByName("SERIE")->AsString() << "  "
              << t.FieldByName("AMBIENTE")->AsString() << "  "
              << t.FieldByName("SITUACAO")->AsString() << "  "
              << RotuloStatusNfe(StatusNfeDaLetra(t.FieldByName("SITUACAO")->AsString())).leftJustified(16)
              << "  " << t.FieldByName("CHAVE_ACESSO")->AsString().leftJustified(44) << "  "
              << t.FieldByName("NOME")->AsString() << "  "
              << doFormataNumero(t.FieldByName("VL_TOTAL_NF")->AsFloat(), "##,##0.00") << "\n";
    }
  }
  // Printed after the loop as one array, so an empty search still gives valid JSON: [].
  if (IsOpcao(aArgs, QStringLiteral("--json")))
    Saida() << QJsonDocument(linhas).toJson(QJsonDocument::Compact) << "\n";
  return 0;
}

int doMostrar(const QStringList &aArgs) {
  const int numero = Inteiro(aArgs, "--numero"), serie = Inteiro(aArgs, "--serie");
  const QString ambiente = Ambiente(aArgs);
  TTabelaMemoria cab, itens, eventos;
  TServiceNfe::doConsultarNfe(numero, serie, ambiente, &cab);
  // Checked before either kind of output, so an unknown invoice is an error and not an empty
  // object.
  if (cab.IsVazia()) throw EVelarix(QStringLiteral("NF-e %1 não encontrada !").arg(numero));
  cab.First();
  // Unlike the header and the events, the items are asked for with the emitter's code passed
  // explicitly.
  TServiceNfeItem::doConsultarItemNfe(numero, serie, &itens, ambiente, dmDados()->fIdEmpresaEmissora);
  TServiceNfeEvento::doConsultarEventosNfe(numero, serie, &eventos, ambiente);
  // Returns before any of the text lines, so standard output receives the JSON object alone. The
  // header and the items carry all their columns except XML, while the events are cut to the
  // listed ones.
  if (IsOpcao(aArgs, QStringLiteral("--json"))) {
    QJsonObject o;
    o.insert("nfe", Linha(cab));
    QJsonArray a, e;
    for (itens.First(); !itens.Eof(); itens.Next()) a << Linha(itens);
    for (eventos.First(); !eventos.Eof(); eventos.Next())
      e << Linha(eventos, {"TIPO", "DESCRICAO", "SEQUENCIA", "PROTOCOLO", "DTHRRECBTO", "CSTAT",
                           "XMOTIVO", "OBSERVACAO1"});
    o.insert("itens", a);
    o.insert("eventos", e);
    Saida() << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    return 0;
  }
  MostraResultado(numero, serie, ambiente);
  Imprime(QStringLiteral("Status"),
          RotuloStatusNfe(StatusNfeDaLetra(cab.FieldByName("SITUACAO")->AsString())));
  Imprime(QStringLiteral("Cliente"), cab.FieldByName("ID_PESSOA")->AsString());
  Imprime(QStringLiteral("Emissão"), cab.FieldByName("DT_EMISSAO")->AsDateTime().toString("dd/MM/yyyy HH:mm:ss"));
  Imprime(QStringLiteral("Total"), doFormataNumero(cab.FieldByName("VL_TOTAL_NF")->AsFloat(), "##,##0.00"));
  for (itens.First(); !itens.Eof(); itens.Next())
    Saida() << "Item " << itens.FieldByName("ITEM")->AsString() << ": "
            << itens.FieldByName("ID_PRODUTO")->AsString() << "  "
            << itens.FieldByName("DESCRICAO")->AsString() << "  "
            << doFormataNumero(itens.FieldByName("QUANTIDADE")->AsFloat(), "#0.000") << " x "
            << doFormataNumero(itens.FieldByName("VL_UNITARIO")->AsFloat(), "##,##0.0000") << "\n";
  for (eventos.First(); !eventos.Eof(); eventos.Next())
    Saida() << "Evento: " << eventos.FieldByName("TIPO")->AsString() << "  sequência "
            << eventos.FieldByName("SEQUENCIA")->AsString() << "  protocolo "
            << eventos.FieldByName("PROTOCOLO")->AsString() << "  cStat "
            << eventos.FieldByName("CSTAT")->AsString() << "\n";
  return 0;
}

// The inactive-company guard of the write actions.
void VerificaPermissao() {
  // Besides serving the test below, this loads cdsEmissor, which doDocumento reads afterwards to
  // get the emitter's e-mail address.
  dmNFe().doCarregaEmissor();
  if (dmNFe().cdsEmissor->FieldByName(QStringLiteral("STATUS"))->AsString().trimmed().toUpper() ==
      QLatin1String("INATIVO"))
    throw EVelarix(QStringLiteral("Emissor selecionado está INATIVO.\r\n\r\nOs dados desse "
                                  "emissor ficam disponíveis apenas para consulta !"));
}

// An unknown customer and one without an address both give an empty string, so the caller needs a
// single test before it falls back to another recipient.
QString EmailCliente(int aIdPessoa) {
  TTabelaMemoria t;
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql(QStringLiteral("SELECT EMAIL FROM TB_PESSOA WHERE ID_PESSOA = :ID"))
      ->ParamInteger(QStringLiteral("ID"), aIdPessoa)
      ->OpenSQL(&t);
  t.First();
  return t.IsVazia() ? QString() : t.FieldByName(QStringLiteral("EMAIL"))->AsString().trimmed();
}

// danfe, email and xml: the list's DANFE, E-mail and Exportar XML actions on one invoice.
int doDocumento(const QString &aAcao, int aNumero, int aSerie, const QString &aAmbiente,
                const QStringList &aArgs) {
  TdmNFe &m = dmNFe();
  TTabelaMemoria t;
  TServiceNfe::doConsultarNfe(aNumero, aSerie, aAmbiente, &t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("NF-e %1 não encontrada !").arg(aNumero));
  t.First();
  // Normalized once because the guard, the messages, the XML export and the e-mail rule below all
  // use this letter.
  const QString situacao = t.FieldByName("SITUACAO")->AsString().trimmed().toUpper();
  const int idPessoa = t.FieldByName("ID_PESSOA")->AsInteger();
  if (aAcao == QLatin1String("danfe")) {
    const QString pdf = ValorOpcao(aArgs, QStringLiteral("--pdf"));
    if (pdf.isEmpty()) throw EVelarix(QStringLiteral("Informe o arquivo PDF com --pdf !"));
    // For the DANFE the inactive-emitter guard applies only to invoices in status A; those in
    // other statuses go on to printing for an inactive emitter too.
    if (situacao == QLatin1String("A")) VerificaPermissao();
    const QString gerado = m.doGerarDanfePdf(aNumero, aSerie, aAmbiente, pdf);
    // An empty path is how doGerarDanfePdf tells that nothing was printed; it becomes an error so
    // that the exit code is 1.
    if (gerado.isEmpty())
      throw EVelarix(QStringLiteral("NF-e na situação %1: nada a imprimir.").arg(situacao));
    Imprime(QStringLiteral("PDF"), gerado);
    return 0;
  }
  if (aAcao == QLatin1String("xml")) {
    const QString pasta = ValorOpcao(aArgs, QStringLiteral("--pasta"));
    if (pasta.isEmpty()) throw EVelarix(QStringLiteral("Informe a pasta de destino com --pasta !"));
    // The file is named by the number in six digits, so invoice 42 goes to 000042.xml. A relative
    // folder is resolved against the current directory.
    const QString arquivo =
        QDir(pasta).absoluteFilePath(QStringLiteral("%1.xml").arg(aNumero, 6, 10, QLatin1Char('0')));
    m.doExportarXMLNFe(aNumero, aSerie, idPessoa, aAmbiente, arquivo, situacao);
    Imprime(QStringLiteral("XML"), arquivo);
    return 0;
  }
  // email
  VerificaPermissao();
  if (situacao != QLatin1String("E") && situacao != QLatin1String("C"))
    throw EVelarix(QStringLiteral("Somente NF-e autorizada ou cancelada pode ser enviada por "
                                  "e-mail (situação %1) !").arg(situacao));
  QString para = ValorOpcao(aArgs, QStringLiteral("--para")).trimmed();
  QString copia = ValorOpcao(aArgs, QStringLiteral("--copia")).trimmed();
  const QString emailEmissor = m.cdsEmissor->FieldByName(QStringLiteral("EMAIL"))->AsString().trimmed();
  // Order of choice: --para, then the customer's address, then the emitter's own. The emitter gets
  // a copy only when the customer's address was looked up and --copia was not given; an explicit
  // --copia "" therefore sends without a copy.
  if (para.isEmpty()) {
    para = EmailCliente(idPessoa);
    if (!para.isEmpty() && copia.isEmpty() && !IsOpcao(aArgs, QStringLiteral("--copia")))
      copia = emailEmissor;
    if (para.isEmpty()) para = emailEmissor;
  }
  if (para.isEmpty()) throw EVelarix(QStringLiteral("Informe o E-mail do DESTINATÁRIO !"));
  // The delivery is handed over and comes back as an object to wait on; its result and number of
  // attempts are read only after doAguardar.
  const TEntregaEmailNfePtr entrega = m.doEnviarEmailAutomatico(
      aNumero, aSerie, aAmbiente, QString(), copia, para);
  entrega->doAguardar();
  // If the notice stayed in the queue, the closing loop of doNfe would print the same failure a
  // second time under ALERTA.
  TFilaEmailNfe::doRetiraAvisos(); // this failure is reported here
  if (!entrega->IsEnviada())
    throw EVelarix(TFilaEmailNfe::TextoAviso(entrega->Descricao(), {para}, entrega->Erro()));
  Saida() << "AVISO\nE-mail enviado com sucesso !\n";
  Imprime(QStringLiteral("Para"), para);
  if (!copia.isEmpty()) Imprime(QStringLiteral("Cópia"), copia);
  Imprime(QStringLiteral("Tentativas"), QString::number(entrega->Tentativas()));
  return 0;
}

// Runs one action from start to end: check the name, prepare the connection and modules, dispatch,
// wait for pending e-mails, release the modules. Actions report failure by throwing or by their
// return value, and both become the exit code here.
int doNfe(const QStringList &aArgs) {
  const QStringList pos = Posicionais(aArgs, kComValor);
  const QString acao = pos.value(0);
  // A call without an action prints the usage as an error with code 2; any explicit request for
  // help gives 0.
  if (acao.isEmpty() || acao == "--help" || IsOpcao(aArgs, "--help") || acao == "ajuda")
    return Uso(!acao.isEmpty() || IsOpcao(aArgs, "--help"));
  static const QStringList acoes = {"salvar", "listar", "mostrar", "autorizar", "consultar",
                                    "cancelar", "cce", "clonar", "inutilizar", "status",
                                    "danfe", "email", "xml", "ajuste", "senha-suporte"};
  // An unknown action is refused before Prepara, so a typing mistake does not open the database.
  if (!acoes.contains(acao)) return Uso();
  // Starts as failure, so a branch has to set the code to report success.
  int r = 1;
  try {
    Prepara(aArgs, acao);
    TdmNFe &m = dmNFe();
    if (acao == "salvar") {
      r = doSalvar(pos, aArgs);
    } else if (acao == "listar") {
      r = doListar(aArgs);
    } else if (acao == "mostrar") {
      r = doMostrar(aArgs);
    } else if (acao == "senha-suporte") {
      TSenhaSuporte::doDefinir(qEnvironmentVariable("VELARIX_SENHA_SUPORTE"));
      Saida() << "Senha de suporte gravada.\n";
      r = 0;
    } else if (acao == "status") {
      m.doConsultaStatusSEFAZ();
      // The success of the query is judged by the kind of the last dialog it showed, so the exit
      // code follows what was printed.
      r = m.UltimoDialogo.Tipo == TUltimoDialogoNfe::tdSucesso ? 0 : 1;
    } else if (acao == "inutilizar") {
      const int serie = Inteiro(aArgs, "--serie"), inicial = Inteiro(aArgs, "--inicial"),
                final_ = Inteiro(aArgs, "--final");
      // The year has two digits: 2031 % 100 gives 31.
      const int ano = ValorOpcao(aArgs, "--ano").isEmpty() ? QDate::currentDate().year() % 100
                                                           : Inteiro(aArgs, "--ano");
      // The length rule below is measured on the text that doTextoEvento returns, which is also
      // the one sent, and not on the raw argument.
      const QString just = TdmNFe::doTextoEvento(ValorOpcao(aArgs, "--justificativa"));
      if (ano <= 0) throw EVelarix(QStringLiteral("Informe o ANO !"));
      if (serie <= 0) throw EVelarix(QStringLiteral("Informe a SÉRIE !"));
      if (inicial <= 0) throw EVelarix(QStringLiteral("Informe o NÚMERO INICIAL !"));
      if (final_ <= 0) throw EVelarix(QStringLiteral("Informe o NÚMERO FINAL !"));
      // Equal numbers pass, so 7 to 7 covers a single number.
      if (inicial > final_)
        throw EVelarix(QStringLiteral("NÚMERO INICIAL deve ser menor que o NÚMERO FINAL !"));
      // Exactly 15 characters are enough.
      if (just.size() < 15)
        throw EVelarix(QStringLiteral("Informe o MOTIVO com mais de 15 caracteres !"));
      m.doCarregaEmissor();
      // The final number goes before the initial one in this call. Both are plain integers, so
      // swapping them would still compile.
      m.doAutorizarInutilizacao(serie, ano, just, Ambiente(aArgs), final_, inicial);
      // The result is read from the component after the call. The exit code rests on
      // doAutorizarInutilizacao not having thrown; the cStat is printed but not tested.
      const TNFeInutilizacao &inu = m.OvraNFe.WebServices.Inutilizacao;
      Imprime(QStringLiteral("cStat"), QString::number(inu.cStat));
      Imprime(QStringLiteral("Protocolo"), inu.Protocolo);
      r = 0;
    } else {
      // The remaining actions work on one existing invoice, so its number, series and environment
      // are read once for all of them.
      const int numero = Inteiro(aArgs, "--numero"), serie = Inteiro(aArgs, "--serie");
      const QString ambiente = Ambiente(aArgs);
      if (acao == "autorizar") {
        TTabelaMemoria t;
        // The read confirms that the invoice exists and supplies the customer's code that the
        // authorization takes.
        TServiceNfe::doConsultarNfe(numero, serie, ambiente, &t);
        if (t.IsVazia()) throw EVelarix(QStringLiteral("NF-e %1 não encontrada !").arg(numero));
        t.First();
        m.doPreparaAutorizaNFe(numero, serie, ambiente, t.FieldByName("ID_PESSOA")->AsInteger());
        MostraResultado(numero, serie, ambiente);
        // The status is read from the database again after the workflow: only E counts as success,
        // so an invoice left in any other status ends with 1 even though nothing was thrown.
        r = Situacao(numero, serie, ambiente) == QLatin1String("E") ? 0 : 1;
      } else if (acao == "consultar") {
        m.doConsultaNFeTimeout(numero, serie, ambiente);
        MostraResultado(numero, serie, ambiente);
        const int c = m.OvraNFe.WebServices.Consulta.cStat;
        // Here the service's answer decides, not the recorded status as in autorizar: the listed
        // codes give 0 and any other gives 1.
        r = c == 100 || c == 150 || c == 101 || c == 151 || c == 155 ? 0 : 1;
      } else if (acao == "cancelar") {
        const QString just = TdmNFe::doTextoEvento(ValorOpcao(aArgs, "--justificativa"));
        // Fifteen characters are the minimum, measured on the text already passed through
        // doTextoEvento. The test comes before the workflow starts.
        if (just.size() < 15)
          throw EVelarix(QStringLiteral("Informe o MOTIVO com 15 caracteres ou mais !"));
        m.doAutorizarCancelamento(numero, serie, ambiente, just);
        MostraResultado(numero, serie, ambiente);
        r = 0;
      } else if (acao == "cce") {
        const QString texto = TdmNFe::doTextoEvento(ValorOpcao(aArgs, "--correcao"));
        if (texto.size() < 15)
          throw EVelarix(QStringLiteral("Informe o MOTIVO com mais de 15 caracteres !"));
        m.doAutorizarCartaCorrecao(numero, serie, ambiente, texto);
        // first() needs a list that is not empty, so these reads belong after
        // doAutorizarCartaCorrecao has returned, when its event is there with the sequence number
        // and the protocol.
        Imprime(QStringLiteral("Sequência"),
                QString::number(m.OvraNFe.EventoNFe.Evento.first().InfEvento.nSeqEvento));
        Imprime(QStringLiteral("Protocolo"), m.OvraNFe.EventoNFe.Evento.first().RetInfEvento.nProt);
        r = 0;
      } else if (acao == "ajuste") {
        TTabelaMemoria t;
        TServiceNfe::doConsultarNfe(numero, serie, ambiente, &t);
        if (t.IsVazia()) throw EVelarix(QStringLiteral("NF-e %1 não encontrada !").arg(numero));
        t.First();
        const QString chaveAtual = t.FieldByName("CHAVE_ACESSO")->AsString();
        QString xml;
        // Without --xml the adjustment keeps the stored XML, looked up by the key the invoice has
        // now and not by a new one given in --chave.
        if (const QString arq = ValorOpcao(aArgs, "--xml"); !arq.isEmpty()) {
          QFile f(arq);
          if (!f.open(QIODevice::ReadOnly))
            throw EVelarix(QStringLiteral("Arquivo: %1 não encontrado").arg(arq));
          xml = QString::fromUtf8(f.readAll());
        } else {
          xml = TServiceNfe::doRetornaXMLNFePorChave(chaveAtual);
        }
        // Tests whether the option is present, not whether it has text: --chave "" passes an empty
        // key on, while leaving it out keeps the current one.
        const QString chave = IsOpcao(aArgs, "--chave") ? ValorOpcao(aArgs, "--chave") : chaveAtual;
        const QString letra = ValorOpcao(aArgs, "--situacao-nova").trimmed().toUpper();
        // The order is part of the contract, because doGravar receives the position and not the
        // letter: A is 0 and C is 2. A missing or unknown letter gives -1.
        static const QStringList letras = {"A", "E", "C", "D", "T", "I", "R"};
        try {
          // The status, cStat and key passed first are the values just read from the row; the new
          // ones come last, after the support code from the environment.
          TAjusteSuporteNfe::doGravar(numero, serie, t.FieldByName("SITUACAO")->AsString(),
                                      t.FieldByName("CSTAT")->AsInteger(), chaveAtual,
                                      qEnvironmentVariable("VELARIX_SENHA_SUPORTE"),
                                      int(letras.indexOf(letra)), ValorOpcao(aArgs, "--cstat"),
                                      chave, xml);
        } catch (const EVelarix &e) {
          // The messages of doGravar separate their lines with "|". They are turned into CRLF
          // here, and the general handler below then prints them with plain line feeds like the
          // others.
          throw EVelarix(MensagemDaExcecao(e).replace(QLatin1Char('|'), QStringLiteral("\r\n")));
        }
        MostraResultado(numero, serie, ambiente);
        r = 0;
      } else if (acao == "danfe" || acao == "email" || acao == "xml") {
        r = doDocumento(acao, numero, serie, ambiente, aArgs);
      } else if (acao == "clonar") {
        const int novo = TServiceNfe::doClonarNFe(numero, serie, ambiente);
        Imprime(QStringLiteral("Número"), QString::number(novo));
        r = 0;
      }
    }
  } catch (const std::exception &e) {
    // Standard output is flushed first so that the dialogs already printed appear before the error
    // when both streams go to the same terminal.
    Saida().flush();
    Erro() << "ERRO\n" << MensagemDaExcecao(e).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
    r = 1;
  }
  // An e-mail handed over to the worker (automatic mail after authorization) ends first.
  TFilaEmailNfe::doAguardarTodas();
  // This also runs after a failed action. A notice of a failed e-mail turns a success into 1, so
  // an authorized invoice whose automatic e-mail was not delivered still ends with an error code;
  // a code other than 0 stays as it was.
  for (const QString &aviso : TFilaEmailNfe::doRetiraAvisos()) {
    Erro() << "ALERTA\n" << aviso << "\n";
    r = r == 0 ? 1 : r;
  }
  Saida().flush();
  Erro().flush();
  // Released in the reverse order of their creation in Prepara, and only after the wait for the
  // e-mail queue. The handler above does not return, so a failed action gets here too.
  TdmNFe::doLibera();
  TdmDados::doLibera();
  return r;
}

} // namespace

VELARIX_COMANDO("nfe", "NF-e do emissor: salvar, listar, mostrar, autorizar, consultar, cancelar, "
                       "CC-e, clonar, inutilizar, status da SEFAZ",
                doNfe);
VELARIX_AJUDA_PROPRIA("nfe");
