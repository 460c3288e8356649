// `velarix recebidas`: NF-e that suppliers issued to the emitter, through the same services as
// the "NF-e RECEBIDAS" window, on the database of String_Conexao.ini in the current folder.
//   velarix recebidas baixar [--emitente ID]
//   velarix recebidas listar [--json] [--periodo AAAA-MM] [--busca TEXTO]
//   velarix recebidas manifestar --chave K --evento
//   ciencia|confirmacao|desconhecimento|nao-realizada
//                                [--justificativa T]
//   velarix recebidas xml --chave K --pasta DIR
//   velarix recebidas importar --chave K [--mapear SUPPLIER-CODE=PRODUCT-ID ...]
// Common options: --emitente ID, --servicos INI, --ca PEM, --documentos DIR (documents folder).
// Exit 1 on a refusal or failure, 2 on wrong use.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "engine/nfe/NFe.NotasFiscais.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.NfeRecebida.h"
#include "registers/Importacao.NfeRecebida.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Options whose next argument is a value. Posicionais needs this list to tell values from
// positionals: "listar --busca ABC" must leave just "listar", and with --busca missing here ABC
// would count as a second positional, which doRecebidas refuses. A new option with a value has to
// be added; a plain flag such as --json must stay out.
const QStringList kComValor = {"--emitente",      "--servicos", "--ca",    "--documentos",
                               "--periodo",       "--busca",    "--chave", "--evento",
                               "--justificativa", "--pasta",    "--mapear"};

const char *const kUso =
    "Uso: velarix recebidas baixar [--emitente ID]   (sem --emitente: todos os emissores ativos)\n"
    "     velarix recebidas listar [--json] [--periodo AAAA-MM] [--busca TEXTO]\n"
    "     velarix recebidas manifestar --chave CHAVE --evento "
    "ciencia|confirmacao|desconhecimento|nao-realizada [--justificativa TEXTO]\n"
    "     velarix recebidas xml --chave CHAVE --pasta PASTA\n"
    "     velarix recebidas importar --chave CHAVE [--mapear CODIGO_FORNECEDOR=ID_PRODUTO ...]\n"
    "  [--emitente ID] [--servicos INI] [--ca PEM] [--documentos PASTA_DOCUMENTOS]\n\n"
    "  baixar consulta a distribuição nacional de documentos pelo último NSU guardado (sem "
    "nova\n  consulta por uma hora depois de \"nenhum documento\" ou do último NSU) e baixa "
    "pela chave o\n  XML completo das NF-e com Ciência ou Confirmação.\n  A Operação não Realizada "
    "exige justificativa de 15 a 255 "
    "caracteres.\n"
    "  importar cadastra o emitente como fornecedor e cada item como produto novo, salvo os\n"
    "  códigos já relacionados a um produto, os de GTIN já cadastrado e os indicados em --mapear;\n"
    "  a relação fica guardada para as próximas NF-e do fornecedor.\n";

// aTodos: without --emitente the command works on every active emitter (baixar), so no
// default emitter is needed.
void Prepara(const QStringList &aArgs, bool aTodos) {
  TdmDados::doCria(TFactoryConexao::New());
  dmDados()->fConexao->Conectar();
  QString emitente = ValorOpcao(aArgs, QStringLiteral("--emitente"));
  // Zero is a placeholder that gets past the number check below. doBaixar replaces it with a real
  // ID before each download.
  if (emitente.isEmpty() && aTodos) emitente = QStringLiteral("0");
  if (emitente.isEmpty()) {
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql(
            QStringLiteral("SELECT ID_EMPRESA, EMISSOR_PADRAO FROM TB_EMPRESA ORDER BY ID_EMPRESA"))
        ->OpenSQL(&t);
    if (t.IsVazia()) throw EVelarix(QStringLiteral("Nenhum emissor cadastrado !"));
    // The first row flagged as default wins, and the loop ends as soon as emitente is filled. With
    // several flagged rows, the ordering by ID_EMPRESA makes that the lowest ID.
    for (t.First(); !t.Eof() && emitente.isEmpty(); t.Next())
      if (t.FieldByName(QStringLiteral("EMISSOR_PADRAO"))->AsInteger() == 1)
        emitente = t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsString();
    // Without a flagged row, a sole emitter is taken as the obvious choice. The loop has run past
    // the end by then, so First() is needed before reading. Two unflagged emitters fall through to
    // the error, as picking one would be a guess.
    if (emitente.isEmpty() && t.RecordCount() == 1) {
      t.First();
      emitente = t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsString();
    }
    if (emitente.isEmpty())
      throw EVelarix(QStringLiteral("Nenhum emissor padrão definido: informe --emitente ID"));
  }
  bool ok = false;
  // The services called later take the emitter from this field, so it has to be set before any
  // action runs.
  dmDados()->fIdEmpresaEmissora = emitente.toInt(&ok);
  if (!ok) throw EVelarix(QStringLiteral("Informe --emitente com um número !"));
  // Options that were not given arrive here as empty strings. doRecebidas releases this module
  // before the data module, the reverse of the order of creation.
  TdmNFe &m = TdmNFe::doCria();
  m.ArquivoServicos = ValorOpcao(aArgs, QStringLiteral("--servicos"));
  m.ArquivoCAExtra = ValorOpcao(aArgs, QStringLiteral("--ca"));
  m.PastaDocumentos = ValorOpcao(aArgs, QStringLiteral("--documentos"));
}

// Returns the value of --chave and throws when it is absent. Only its presence is checked here,
// not its length or digits.
QString Chave(const QStringList &aArgs) {
  const QString c = ValorOpcao(aArgs, QStringLiteral("--chave"));
  if (c.isEmpty()) throw EVelarix(QStringLiteral("Informe --chave CHAVE !"));
  return c;
}

// Downloads for the emitter currently in dmDados()->fIdEmpresaEmissora, which the caller must have
// set. Returns 1 when the download was interrupted and 0 otherwise; exceptions pass through to the
// caller.
int doBaixarEmitente() {
  const TResultadoDownloadRecebidas r = TServiceNfeRecebida::doBaixar([](const QString &aEtapa) {
    Saida() << aEtapa << "\n";
    // Flushed at each step, so the progress shows while the download is still running and not only
    // at its end.
    Saida().flush();
    return true;
  });
  Saida() << "Consultas: " << r.Consultas << "\n"
          << "Documentos: " << r.Documentos << "\n"
          << "Completos: " << r.Completos << "\n"
          << "Último NSU: " << r.UltNSU << "\n"
          << "Maior NSU: " << r.MaxNSU << "\n";
  if (r.Proxima.isValid())
    Saida() << "Próxima consulta por NSU: "
            << r.Proxima.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) << "\n";
  return r.Interrompido ? 1 : 0;
}

// One emitter (--emitente) or every active one in turn; a failure of one does not stop the
// others, and makes the exit code 1.
int doBaixar(const QStringList &aArgs) {
  // Prepara has already stored the given emitter, so the download can start at once.
  if (!ValorOpcao(aArgs, QStringLiteral("--emitente")).isEmpty()) return doBaixarEmitente();
  TTabelaMemoria t;
  // The NULL test is needed because in SQL a comparison with NULL is not true: without it,
  // emitters whose STATUS was never filled would be left out.
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql(QStringLiteral("SELECT ID_EMPRESA, RAZAO_SOCIAL FROM TB_EMPRESA WHERE STATUS IS NULL "
                           "OR STATUS <> 'INATIVO' ORDER BY ID_EMPRESA"))
      ->OpenSQL(&t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("Nenhum emissor ativo cadastrado !"));
  int r = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    // Switches the emitter that doBaixarEmitente works for, so it must precede the call in every
    // round.
    dmDados()->fIdEmpresaEmissora = t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
    Saida() << "Emitente: " << dmDados()->fIdEmpresaEmissora << " - "
            << t.FieldByName(QStringLiteral("RAZAO_SOCIAL"))->AsString() << "\n";
    try {
      // Keeps the worst result: rounds of 0, 1 and 0 give 1, where a plain assignment would let
      // the last success hide the earlier interruption.
      r = qMax(r, doBaixarEmitente());
    } catch (const std::exception &e) {
      // Pushes out the emitter's heading first, so that on a shared terminal the error appears
      // beneath the emitter it belongs to.
      Saida().flush();
      Erro() << "ERRO\n"
             << MensagemDaExcecao(e).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
      Erro().flush();
      r = 1;
    }
  }
  return r;
}

// Lists the stored documents, optionally narrowed by text and month. Without --periodo both dates
// stay invalid and are passed on like that. Text rows are printed as they are read, while JSON
// rows are gathered and printed once at the end, so the output is a single array, "[]" when
// nothing was found.
int doListar(const QStringList &aArgs) {
  QDate inicio, fim;
  const QString periodo = ValorOpcao(aArgs, QStringLiteral("--periodo"));
  if (!periodo.isEmpty()) {
    static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const auto m = re.match(periodo);
    // The pattern checks only the digits, and QDate checks the month: "2024-13" matches but gives
    // an invalid date, so both kinds of bad input meet in the test below.
    inicio = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) : QDate();
    if (!inicio.isValid()) throw EVelarix(QStringLiteral("--periodo deve ser AAAA-MM"));
    // The last day comes from stepping into the next month and back one day: 2024-02 starts on
    // 02-01, moves to 03-01 and ends on 02-29, so month lengths and leap years need no table.
    fim = inicio.addMonths(1).addDays(-1);
  }
  TTabelaMemoria t;
  TServiceNfeRecebida::doConsultar(&t, ValorOpcao(aArgs, QStringLiteral("--busca")), inicio, fim);
  const bool json = IsOpcao(aArgs, QStringLiteral("--json"));
  QJsonArray linhas;
  for (t.First(); !t.Eof(); t.Next()) {
    // Captures the table by reference and reads whatever row the loop stands on.
    auto c = [&t](const char *aNome) { return t.FieldByName(QString::fromLatin1(aNome)); };
    const QString manifesto = c("MANIFESTACAO")->AsString();
    if (json) {
      linhas.append(QJsonObject{
          {"chave", c("CHAVE")->AsString()},
          {"cnpjEmitente", c("CNPJ_EMITENTE")->AsString()},
          {"fornecedor", c("NOME_EMITENTE")->AsString()},
          {"emissao", c("DTHR_EMISSAO")->AsDateTime().toString(Qt::ISODate)},
          {"valor", c("VALOR")->AsFloat()},
          {"situacao", TServiceNfeRecebida::DescricaoSituacao(c("SITUACAO")->AsString())},
          {"manifestacao", manifesto},
          {"manifestacaoDescricao", TServiceNfeRecebida::DescricaoManifestacao(manifesto)},
          {"completo", c("COMPLETO")->AsInteger() == 1},
          {"importada", c("IMPORTADA")->AsInteger() == 1},
          {"nsu", c("NSU")->AsLargeInt()}});
    } else {
      // An empty description means no manifestation to show, so the text output prints a phrase in
      // its place; the JSON output keeps the empty string.
      const QString m = TServiceNfeRecebida::DescricaoManifestacao(manifesto);
      Saida() << c("DTHR_EMISSAO")->AsDateTime().toString(QStringLiteral("dd/MM/yyyy")) << "  "
              << c("CHAVE")->AsString() << "  "
              << QString::number(c("VALOR")->AsFloat(), 'f', 2).rightJustified(12) << "  "
              << TServiceNfeRecebida::DescricaoSituacao(c("SITUACAO")->AsString()) << "  "
              << (m.isEmpty() ? QStringLiteral("Sem manifestação") : m) << "  "
              << c("NOME_EMITENTE")->AsString() << "\n";
    }
  }
  if (json) Saida() << QJsonDocument(linhas).toJson(QJsonDocument::Compact) << "\n";
  return 0;
}

// Imports one stored NF-e into the supplier and product registers. Everything that can be refused
// early, from the key to the last --mapear pair, is checked before doImportar is called, so a
// mistyped pair stops the command with nothing imported.
int doImportar(const QStringList &aArgs) {
  const QString chave = Chave(aArgs);
  bool completo = false;
  const QString xml = TServiceNfeRecebida::XmlDocumento(chave, &completo);
  if (xml.isEmpty()) throw EVelarix(QStringLiteral("NF-e recebida não encontrada: %1").arg(chave));
  if (!completo)
    throw EVelarix(QStringLiteral("Só o resumo desta NF-e foi recebido: manifeste a Ciência e "
                                  "baixe o XML completo antes de importar."));
  // Uses the settings of the module created in Prepara, which must therefore have run.
  TNotasFiscais notas(dmNFe().OvraNFe.Configuracoes, dmNFe().OvraNFe.SSL);
  notas.LoadFromString(xml);
  if (notas.Count() == 0) throw EVelarix(QStringLiteral("O XML guardado não contém uma NF-e"));
  // "--mapear CODE=ID" (repeatable): the supplier's code stands for our product ID.
  QMap<QString, int> escolhas;
  // Walks the raw arguments because every occurrence counts, not just one. The bound i + 1
  // guarantees that the value after the option exists.
  for (int i = 0; i + 1 < aArgs.size(); ++i) {
    if (aArgs[i] != QLatin1String("--mapear")) continue;
    const QString par = aArgs[i + 1];
    // Splits at the last equals sign, so a supplier code may contain one itself: "A=B=12" gives
    // code "A=B" and product 12.
    const qsizetype igual = par.lastIndexOf(QLatin1Char('='));
    bool ok = false;
    // With no equals sign, or with one in first place and so an empty code, the conversion is
    // skipped and ok stays false, which leads to the error below.
    const int id = igual > 0 ? par.mid(igual + 1).toInt(&ok) : 0;
    if (!ok || id <= 0)
      throw EVelarix(
          QStringLiteral("--mapear deve ser CODIGO_DO_FORNECEDOR=ID_PRODUTO: %1").arg(par));
    // A code given twice keeps the last product ID, since insert replaces the earlier entry.
    escolhas.insert(par.left(igual), id);
  }
  const TResultadoImportacaoRecebida r =
      TImportacaoNfeRecebida::doImportar(notas[0].NFe(), dmDados()->fIdEmpresaEmissora, escolhas);
  // Marked only after the import has returned; if it throws, the document stays unmarked.
  TServiceNfeRecebida::doMarcarImportada(chave);
  Saida() << "Fornecedor: " << r.IdFornecedor << (r.FornecedorNovo ? " (novo)" : " (já cadastrado)")
          << "\n"
          << "Produtos novos: " << r.ProdutosNovos << "\n"
          << "Produtos já relacionados: " << r.ProdutosMapeados << "\n";
  for (const QString &i : r.Itens)
    Saida() << "Item: " << i << "\n";
  return 0;
}

} // namespace

// Checks the action before touching the database, runs it, and turns any standard exception into
// exit code 1. Both paths then reach the same flush and release steps at the end.
static int doRecebidas(const QStringList &aArgs) {
  const QStringList pos = Posicionais(aArgs, kComValor);
  // value(0) gives an empty string for an empty list, where an index would be out of range.
  const QString acao = pos.value(0);
  // Help that was asked for goes to the normal output with exit code 0, even for "--help" without
  // an action. A bare command gets the same text on the error output with exit code 2.
  if (acao.isEmpty() || acao == "ajuda" || IsOpcao(aArgs, QStringLiteral("--help"))) {
    (acao.isEmpty() && !IsOpcao(aArgs, QStringLiteral("--help")) ? Erro() : Saida()) << kUso;
    return acao.isEmpty() && !IsOpcao(aArgs, QStringLiteral("--help")) ? 2 : 0;
  }
  static const QStringList acoes = {"baixar", "listar", "manifestar", "xml", "importar"};
  if (!acoes.contains(acao) || pos.size() > 1) {
    Erro() << kUso;
    return 2;
  }
  int r = 1;
  try {
    // Only baixar may start without a chosen emitter; the other actions need a single one.
    Prepara(aArgs, acao == "baixar");
    if (acao == "baixar") {
      r = doBaixar(aArgs);
    } else if (acao == "listar") {
      r = doListar(aArgs);
    } else if (acao == "manifestar") {
      const QString evento = ValorOpcao(aArgs, QStringLiteral("--evento"));
      if (evento.isEmpty()) throw EVelarix(QStringLiteral("Informe --evento !"));
      const TManifestacaoRecebida m = TServiceNfeRecebida::doManifestar(
          Chave(aArgs), evento, ValorOpcao(aArgs, QStringLiteral("--justificativa")));
      Saida() << "Evento: " << TServiceNfeRecebida::DescricaoManifestacao(m.Tipo) << "\n"
              << "cStat: " << m.CStat << "\n"
              << "xMotivo: " << m.XMotivo << "\n"
              << "Protocolo: " << m.Protocolo << "\n"
              << "Arquivo: " << m.Arquivo << "\n";
      r = 0;
    } else if (acao == "xml") {
      const QString pasta = ValorOpcao(aArgs, QStringLiteral("--pasta"));
      if (pasta.isEmpty()) throw EVelarix(QStringLiteral("Informe --pasta PASTA !"));
      Saida() << "Arquivo: " << TServiceNfeRecebida::doExportarXml(Chave(aArgs), pasta) << "\n";
      r = 0;
    } else if (acao == "importar") {
      r = doImportar(aArgs);
    }
  } catch (const std::exception &e) {
    Saida().flush();
    Erro() << "ERRO\n"
           << MensagemDaExcecao(e).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
    r = 1;
  }
  Saida().flush();
  Erro().flush();
  // The check is needed because Prepara can throw before this module is created, for instance when
  // no emitter is registered.
  if (TdmNFe::IsCriado()) TdmNFe::doLibera();
  TdmDados::doLibera();
  return r;
}

VELARIX_COMANDO("recebidas",
                "NF-e recebidas de fornecedores: baixar da SEFAZ, listar, manifestar, "
                "XML completo, importar para os cadastros",
                doRecebidas);
VELARIX_AJUDA_PROPRIA("recebidas");
